#include "allocationTracker.h"

#include <cstdio>
#include <cstdlib>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define MZQ_WITH_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define MZQ_WITH_ASAN 1
#endif

#ifdef MZQ_WITH_ASAN
#include <sanitizer/allocator_interface.h>
#endif

namespace mzqtest {

namespace {

// Updated by the sanitizer on every allocation and release; the targets and tests run on one thread.
size_t gLive = 0;
size_t gBase = 0;
size_t gPeak = 0;

#ifdef MZQ_WITH_ASAN
void onMalloc(const volatile void*, size_t size)
{
    gLive += size;
    if (gLive > gPeak)
        gPeak = gLive;
}

void onFree(const volatile void* ptr)
{
    // The chunk is still allocated while the hook runs, so its size can be asked for.
    const size_t size = ptr ? __sanitizer_get_allocated_size(const_cast<const void*>(ptr)) : 0;
    gLive = size > gLive ? 0 : gLive - size;
}

const bool gInstalled = __sanitizer_install_malloc_and_free_hooks(onMalloc, onFree) != 0;
#else
const bool gInstalled = false;
#endif

}  // namespace

bool tracking()
{
    return gInstalled;
}

void startAllocationCount()
{
    gBase = gLive;
    gPeak = gLive;
}

size_t peakAllocated()
{
    return gPeak - gBase;
}

void checkPeakWithin(size_t limit, const char* what)
{
    const size_t peak = peakAllocated();
    if (peak > limit) {
        std::fprintf(stderr, "==mzqfuzz== %s held %zu bytes at its peak, more than the bound %zu\n", what, peak,
                     limit);
        std::abort();
    }
}

}  // namespace mzqtest
