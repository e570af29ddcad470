#include "pageToucher.h"

#include "sideBySide.h"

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

// The writer, the load's strict walk and each toucher want a core: none below three, one or two.
int touchersFor()
{
    const int cores = machineCores();
    return cores >= 4 ? 2 : cores >= 3 ? 1 : 0;
}

// Cleared for good when the kernel does not know the advice.
std::atomic<bool> populateKnown{true};

}  // namespace

PageToucher::PageToucher(TMemoryStream& buffer, int64_t length)
{
#if MZQ_CAN_POPULATE
    length = std::min(length, buffer.size());
    const int touchers = std::min<int>(touchersFor(), static_cast<int>(Fthreads.size()));
    if (!buffer.freshPages() || length < kTouchFrom || touchers == 0 || !populateKnown.load())
        return;
    uint8_t* data = buffer.data();
    for (int i = 0; i < touchers; ++i) {
        try {
            Fthreads[static_cast<size_t>(i)] =
                std::thread([this, data, length, i, touchers] { touch(data, length, i, touchers); });
        } catch (const std::system_error&) {
            // fewer threads: the writer touches the pages left itself
        }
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
    for (std::thread& thread : Fthreads)
        if (thread.joinable())
            thread.join();
}

void PageToucher::touch(uint8_t* data, int64_t length, int first, int count)
{
#if MZQ_CAN_POPULATE
    for (int64_t at = first * kStep; at < length && !Fstop.load(std::memory_order_relaxed); at += count * kStep) {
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
    (void)first;
    (void)count;
#endif
}

}  // namespace mzq
