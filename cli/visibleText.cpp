/*
 * Filters a byte stream into text that a terminal shows without acting on it. Bytes go through
 * put, except runs of printable ASCII, which xsputn passes on in one piece. put holds a multi-byte
 * sequence in Fpending until it is whole, so a character may be split across writes. All output
 * goes through emit, whose failure flag is not cleared again: after one short write nothing more
 * is sent.
 */
#include "visibleText.h"

#include <cstdio>

namespace mzqcli {

namespace {

std::string escaped(const char* format, unsigned value)
{
    char text[8];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

// The length of the well-formed UTF-8 sequence lead begins, 0 when lead cannot begin one.
int sequenceLength(unsigned char lead)
{
    if (lead < 0x80)
        return 1;
    if (lead >= 0xC2 && lead <= 0xDF)
        return 2;
    if (lead >= 0xE0 && lead <= 0xEF)
        return 3;
    if (lead >= 0xF0 && lead <= 0xF4)
        return 4;
    return 0;
}

// Whether byte may follow the bytes so far of a sequence beginning with lead (no overlong forms,
// no surrogates, nothing past U+10FFFF).
bool continues(unsigned char lead, int index, unsigned char byte)
{
    if (byte < 0x80 || byte > 0xBF)
        return false;
    if (index != 1)
        return true;
    // Only the second byte has narrower limits: E0 9F would encode at most U+07FF, which fits in
    // two bytes, ED A0 begins U+D800, and F4 90 begins U+110000.
    switch (lead) {
    case 0xE0: return byte >= 0xA0;
    case 0xED: return byte <= 0x9F;
    case 0xF0: return byte >= 0x90;
    case 0xF4: return byte <= 0x8F;
    default: return true;
    }
}

}  // namespace

VisibleTextBuf::~VisibleTextBuf()
{
    // The target must still exist here: a sequence left pending is written to it, and it is
    // flushed.
    finish();
}

bool VisibleTextBuf::emit(const std::string& text)
{
    if (!Ffailed && Ftarget->sputn(text.data(), std::streamsize(text.size())) != std::streamsize(text.size()))
        Ffailed = true;
    return !Ffailed;
}

bool VisibleTextBuf::emitPendingAsBytes()
{
    std::string text;
    for (int i = 0; i < FpendingSize; ++i)
        text += escaped("\\x%02X", Fpending[i]);
    FpendingSize = 0;
    Fneeded = 0;
    return emit(text);
}

bool VisibleTextBuf::put(unsigned char byte)
{
    if (FpendingSize > 0) {
        if (continues(Fpending[0], FpendingSize, byte)) {
            Fpending[FpendingSize++] = byte;
            if (FpendingSize < Fneeded)
                return true;
            const std::string sequence(reinterpret_cast<const char*>(Fpending), size_t(FpendingSize));
            FpendingSize = 0;
            Fneeded = 0;
            // U+0080 to U+009F, the C1 controls, are C2 80 to C2 9F.
            if (sequence.size() == 2 && uint8_t(sequence[0]) == 0xC2 && uint8_t(sequence[1]) <= 0x9F)
                return emit(escaped("\\u%04X", uint8_t(sequence[1])));
            return emit(sequence);
        }
        // This byte breaks the sequence: E2 82 41 gives \xE2\x82, and 41 is then treated afresh
        // below.
        if (!emitPendingAsBytes())
            return false;
    }
    if (byte == '\n' || byte == '\t')
        return emit(std::string(1, char(byte)));
    if (byte < 0x20 || byte == 0x7F)
        return emit(escaped("\\u%04X", byte));
    const int length = sequenceLength(byte);
    if (length == 1)
        return emit(std::string(1, char(byte)));
    if (length == 0)
        return emit(escaped("\\x%02X", byte));
    Fpending[0] = byte;
    FpendingSize = 1;
    Fneeded = length;
    return true;
}

// No put area is ever set, so a single character written to the buffer arrives here at once.
VisibleTextBuf::int_type VisibleTextBuf::overflow(int_type c)
{
    if (traits_type::eq_int_type(c, traits_type::eof()))
        return traits_type::not_eof(c);
    return put(static_cast<unsigned char>(traits_type::to_char_type(c))) ? c : traits_type::eof();
}

std::streamsize VisibleTextBuf::xsputn(const char* s, std::streamsize n)
{
    std::string plain;  // runs of printable ASCII go out in one piece
    for (std::streamsize i = 0; i < n; ++i) {
        const unsigned char byte = static_cast<unsigned char>(s[i]);
        // While a sequence is pending, even ASCII must go to put, which first writes out the
        // broken sequence.
        if (FpendingSize == 0 && byte >= 0x20 && byte < 0x7F) {
            plain += char(byte);
            continue;
        }
        if (!plain.empty() && !emit(plain))
            return i;
        plain.clear();
        if (!put(byte))
            return i;
    }
    if (!plain.empty() && !emit(plain))
        return 0;
    return n;
}

int VisibleTextBuf::sync()
{
    // A pending sequence is left alone, as its other bytes may come after the flush; only finish
    // gives up on them.
    if (Ffailed || Ftarget->pubsync() != 0)
        Ffailed = true;
    return Ffailed ? -1 : 0;
}

bool VisibleTextBuf::finish()
{
    if (FpendingSize > 0)
        emitPendingAsBytes();
    return sync() == 0;
}

std::string onOneLine(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (const char ch : text) {
        if (ch == '\n')
            out += "\\u000A";
        else if (ch == '\t')
            out += "\\u0009";
        else
            out += ch;
    }
    return out;
}

}  // namespace mzqcli
