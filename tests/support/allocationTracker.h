// Counts the bytes an operation holds on the heap at its peak, through the address sanitizer's
// allocation hooks. The fuzz targets turn too much into a crash the fuzzer reports with its
// reproducer; the regression tests check the same bounds in the sanitizer build. Without the
// address sanitizer nothing is counted and tracking() is false.
#pragma once

#include <cstddef>

namespace mzqtest {

// True when allocations are counted (a build with the address sanitizer).
bool tracking();
// Starts counting from the bytes live now; allocations made before are not counted.
void startAllocationCount();
// Largest number of bytes allocated since startAllocationCount and live at one time.
size_t peakAllocated();
// Aborts with a message when the peak since startAllocationCount exceeds limit.
void checkPeakWithin(size_t limit, const char* what);

// Room for the model's log, zlib's state and the small strings of one load.
inline constexpr size_t kBookkeepingSlack = size_t(1) << 20;

}  // namespace mzqtest
