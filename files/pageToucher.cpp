#include "pageToucher.h"

#include <algorithm>
#include <cerrno>
#include <system_error>

#if defined(__linux__)
#include <sys/mman.h>
#endif

#if defined(__linux__) && defined(MADV_POPULATE_WRITE)
#define MZQ_CAN_POPULATE 1
#endif

namespace mzq {

namespace {

constexpr int64_t kStep = int64_t(2) << 20;  // one huge page: one fault each

// The writer, the load's strict walk and the toucher each want a core.
bool coresToSpare()
{
    static const bool spare = std::thread::hardware_concurrency() >= 3;
    return spare;
}

// Cleared for good when the kernel does not know the advice.
std::atomic<bool> populateKnown{true};

}  // namespace

PageToucher::PageToucher(TMemoryStream& buffer, int64_t length)
{
#if MZQ_CAN_POPULATE
    length = std::min(length, buffer.size());
    if (!buffer.freshPages() || length < kTouchFrom || !coresToSpare() || !populateKnown.load())
        return;
    uint8_t* data = buffer.data();
    try {
        Fthread = std::thread([this, data, length] { touch(data, length); });
    } catch (const std::system_error&) {
        // no thread: the writer touches its pages itself
    }
#else
    (void)buffer;
    (void)length;
#endif
}

PageToucher::~PageToucher()
{
    Fstop.store(true, std::memory_order_relaxed);
    finish();
}

void PageToucher::finish()
{
    if (Fthread.joinable())
        Fthread.join();
}

void PageToucher::touch(uint8_t* data, int64_t length)
{
#if MZQ_CAN_POPULATE
    for (int64_t at = 0; at < length && !Fstop.load(std::memory_order_relaxed); at += kStep) {
        const size_t n = static_cast<size_t>(std::min(kStep, length - at));
        if (madvise(data + at, n, MADV_POPULATE_WRITE) != 0) {
            if (errno == EINVAL)
                populateKnown.store(false);
            return;  // out of memory or a signal: the writer touches the rest itself
        }
    }
#else
    (void)data;
    (void)length;
#endif
}

}  // namespace mzq
