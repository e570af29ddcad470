// Faults in the pages of a fresh buffer ahead of a writer that fills it front to back and cannot
// be watched (libdeflate's one-shot inflate): helper threads ask the system for the pages in
// order, a huge page at a time, as a write would but without touching their bytes
// (MADV_POPULATE_WRITE), so that the kernel clears fresh pages beside the writer instead of in
// its way. Clearing a page took about as long as inflating into it, so two threads take turns
// where the cores allow, to stay ahead. It runs only where it pays: a fresh buffer (not reused
// memory) of several MiB, on a machine with a core to spare beside the writer and the load's
// strict walk. Elsewhere (Windows, kernels without the advice) it does nothing.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <thread>

#include "memoryStream.h"

namespace mzq {

class PageToucher {
public:
    // Below this much to touch a thread costs more than it saves.
    static constexpr int64_t kTouchFrom = int64_t(8) << 20;

    // Touches the pages of buffer's first length bytes (no more than its size) when it pays.
    PageToucher(TMemoryStream& buffer, int64_t length);
    // Stops at the next huge page and waits for the thread: the fill has ended, or failed.
    ~PageToucher();
    PageToucher(const PageToucher&) = delete;
    PageToucher& operator=(const PageToucher&) = delete;

    bool running() const { return Fthreads[0].joinable(); }
    // Waits until every page is touched.
    void finish();

private:
    // Touches every count-th huge page from the first-th on.
    void touch(uint8_t* data, int64_t length, int first, int count);

    std::atomic<bool> Fstop{false};
    std::array<std::thread, 2> Fthreads;
};

}  // namespace mzq
