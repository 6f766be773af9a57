#include "ClockHelperProtocol.h"

#include <windows.h>

namespace clock_helper {

// The performance counter: one count for every process of the machine, which setting the time
// does not move.
std::int64_t MomentNow() {
  LARGE_INTEGER count{};
  LARGE_INTEGER frequency{};
  ::QueryPerformanceCounter(&count);
  ::QueryPerformanceFrequency(&frequency);
  constexpr std::int64_t kNanoseconds = 1'000'000'000;
  // Whole seconds and the rest apart, so that the product cannot overflow.
  const std::int64_t perSecond = frequency.QuadPart;
  return count.QuadPart / perSecond * kNanoseconds +
         count.QuadPart % perSecond * kNanoseconds / perSecond;
}

}  // namespace clock_helper
