#include "unitMZQSavedGame_walk.h"

#include "unitMZQSavedGame.h"

namespace mzq::walk {

bool withinImage(const TMemoryStream& s, Failure& failure)
{
    if (s.position() <= s.size())
        return true;
    s.markPastEnd();
    failure = "Walk passed the end of the data at position : " + std::to_string(s.position());
    return false;
}

bool countedRun(TMemoryStream& s, int64_t extra, Failure& failure)
{
    const int64_t at = s.position();
    const int32_t n = readInt(s);
    if (n < 0) {
        failure = "Negative length at position : " + std::to_string(at);
        return false;
    }
    s.skip(int64_t(n) + extra);
    return true;
}

bool countedEntryList(TMemoryStream& s, Failure& failure)
{
    const int32_t count = readInt(s);
    int32_t i = 0;
    // The entries whose length lies wholly within the image, read straight from the bytes: a few
    // operations for every entry of 8 bytes or more. The loop below takes the rest, where missing
    // bytes read as zero.
    const uint8_t* data = s.data();
    const int64_t lastLength = s.size() - 4;
    int64_t at = s.position();
    for (; i < count && at >= 0 && at <= lastLength; ++i) {
        const int32_t m = int32At(data + at);
        at += 8;
        // Only a non-empty entry makes the next position wait for the length just read.
        if (m != 0) {
            if (m < 0) {
                failure = "Negative length at position : " + std::to_string(at - 8);
                s.setPosition(at - 4);
                return false;
            }
            at += m;
        }
    }
    s.setPosition(at);
    for (; i < count; ++i) {
        if (!withinImage(s, failure) || !countedRun(s, 4, failure))
            return false;
    }
    return true;
}

void fixedEntryList(TMemoryStream& s)
{
    const int32_t count = readInt(s);
    if (count > 0)
        s.skip(int64_t(count) * 8);
}

bool blockChain(TMemoryStream& s, Failure& failure)
{
    for (;;) {
        if (!withinImage(s, failure))
            return false;
        s.skip(32);
        if (!countedEntryList(s, failure))
            return false;
        fixedEntryList(s);
        s.skip(16);
        // A NaN compares unequal to zero like any other number: another block follows.
        if (readSingle(s) == 0.0f)
            break;
    }
    // The tail of the last block: 390 bytes, five counted runs, 12 bytes, one counted run.
    s.skip(390);
    for (int i = 0; i < 5; ++i) {
        if (!countedRun(s, 0, failure))
            return false;
    }
    s.skip(12);
    return countedRun(s, 0, failure);
}

}  // namespace mzq::walk
