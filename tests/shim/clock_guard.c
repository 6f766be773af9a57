/* The clock guard: an LD_PRELOAD library that stands between the code under test and every call
 * that could change this machine's clock. Each such call succeeds without effect (or fails with
 * EPERM when VESPERON_CLOCK_GUARD_FAIL=1), and the time it asked for is appended to the file
 * named by VESPERON_CLOCK_LOG, one line per call:
 *
 *     <call> <utc seconds> <nanoseconds> <1 if CAP_SYS_TIME was effective, else 0>
 *
 * Read-only queries (adjtimex with no modes) go to the kernel, since they change nothing. */
#define _GNU_SOURCE
#include <errno.h>
#include <linux/capability.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/syscall.h>
#include <sys/time.h>
#include <sys/timex.h>
#include <time.h>
#include <unistd.h>

/* Looked up by tests to know that the guard is in place. */
__attribute__((visibility("default"))) const int vesperon_clock_guard_loaded = 1;

static int SystemTimeEffective(void) {
  struct __user_cap_header_struct header = {_LINUX_CAPABILITY_VERSION_3, 0};
  struct __user_cap_data_struct data[2];
  memset(data, 0, sizeof data);
  if (syscall(SYS_capget, &header, data) != 0) return 0;
  return (data[CAP_TO_INDEX(CAP_SYS_TIME)].effective & CAP_TO_MASK(CAP_SYS_TIME)) != 0;
}

static int Record(const char* call, long long seconds, long nanoseconds) {
  const int effective = SystemTimeEffective();
  const char* path = getenv("VESPERON_CLOCK_LOG");
  if (path != NULL && *path != '\0') {
    FILE* log = fopen(path, "a");
    if (log != NULL) {
      fprintf(log, "%s %lld %ld %d\n", call, seconds, nanoseconds, effective);
      fclose(log);
    }
  }
  const char* fail = getenv("VESPERON_CLOCK_GUARD_FAIL");
  if (fail != NULL && strcmp(fail, "1") == 0) {
    errno = EPERM;
    return -1;
  }
  return 0;
}

int clock_settime(clockid_t clock, const struct timespec* tp) {
  (void)clock;
  return Record("clock_settime", tp ? (long long)tp->tv_sec : 0, tp ? tp->tv_nsec : 0);
}

int settimeofday(const struct timeval* tv, const struct timezone* tz) {
  (void)tz;
  return Record("settimeofday", tv ? (long long)tv->tv_sec : 0, tv ? tv->tv_usec * 1000L : 0);
}

int stime(const time_t* t) { return Record("stime", t ? (long long)*t : 0, 0); }

static int AdjustOrQuery(clockid_t clock, struct timex* tx, const char* call) {
  if (tx != NULL && tx->modes == 0) return (int)syscall(SYS_clock_adjtime, clock, tx);
  return Record(call, tx ? (long long)tx->time.tv_sec : 0, tx ? tx->time.tv_usec : 0);
}

int adjtimex(struct timex* tx) { return AdjustOrQuery(CLOCK_REALTIME, tx, "adjtimex"); }
int ntp_adjtime(struct timex* tx) { return AdjustOrQuery(CLOCK_REALTIME, tx, "ntp_adjtime"); }
int clock_adjtime(clockid_t clock, struct timex* tx) {
  return AdjustOrQuery(clock, tx, "clock_adjtime");
}
