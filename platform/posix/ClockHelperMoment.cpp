/*
 * Gives the boot-time clock, which keeps counting through suspend, in nanoseconds as a
 * clock-helper request's moment.
 */
#include "ClockHelperProtocol.h"

#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

namespace clock_helper {

std::int64_t MomentNow() {
  // Zeroed, so a failed call yields moment 0.
  timespec now{};
  ::syscall(SYS_clock_gettime, CLOCK_BOOTTIME, &now);
  return std::int64_t{now.tv_sec} * 1'000'000'000 + now.tv_nsec;
}

}  // namespace clock_helper
