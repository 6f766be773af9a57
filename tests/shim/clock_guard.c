/* The clock guard: an LD_PRELOAD library that stands between the code under test and every call
 * that could change this machine's clock. Each such call succeeds without effect (or fails with
 * EPERM when VESPERON_CLOCK_GUARD_FAIL=1), and the time it asked for is appended to the file
 * named by VESPERON_CLOCK_LOG, one line per call:
 *
 *     <call> <utc seconds> <nanoseconds> <1 if CAP_SYS_TIME was effective, else 0> <variables>
 *         <real seconds> <real nanoseconds> <boot seconds> <boot nanoseconds>
 *
 * (on one line) where <variables> is the number of environment variables the process had at the
 * call, then this machine's real time at the call, what the time asked for is to be compared
 * with, and its boot clock then, which no change of the real time moves. Both come from the
 * kernel itself: no library interposed on the process's clock moves them.
 *
 * Lines for the system log go to the same file instead of the system's log, so that a test can
 * read the clock-setting helper's audit line (and no machine's log tells of changes that were
 * never made):
 *
 *     syslog <facility and priority> <ident> <message>
 *
 * The local system log's socket, /dev/log, is stood in for the same way: a connect() to it gets
 * one end of a socket pair of the type asked for, and each line sent on it is read off the other
 * end at once (so that the helper finds its line taken) and written to the file as above. With
 * VESPERON_CLOCK_GUARD_SYSTEM_LOG=1 /dev/log is left to the system: the helper's own tests put
 * a log of their own there, in a private /dev (tests/unit/settime/in-log-namespace.sh).
 *
 * Read-only queries (adjtimex with no modes) go to the kernel, since they change nothing.
 *
 * The clock-setting helper empties its environment, closes every descriptor above 2 and then
 * forbids opening files, all before it sets the clock. So the guard reads its variables when it
 * is loaded, opens that log then, and keeps its descriptor through the helper's closing; a
 * variable set later (a test program gives each test its own log) takes over from the first.
 *
 * With VESPERON_CLOCK_GUARD_NO_CAPABILITIES=1 the guard empties every capability set of the
 * process it is loaded into, before its main: a root process so started holds no right, as the
 * program does for a normal user, and still starts a helper that holds all of them (the rule
 * for root's programs), whom the variable does not reach. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <linux/capability.h>
#include <limits.h>
#include <stddef.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/syscall.h>
#include <sys/time.h>
#include <sys/timex.h>
#include <syslog.h>
#include <time.h>
#include <unistd.h>

/* Looked up by tests to know that the guard is in place. */
__attribute__((visibility("default"))) const int vesperon_clock_guard_loaded = 1;

static char loadLogPath[PATH_MAX];
static int loadLogFd = -1;
static int loadFail;
static int loadSystemLog;
static int standInLog = -1;    /* the caller's end of the stood-in /dev/log */
static int standInReader = -1; /* the guard's end */
static const char* syslogIdent = "-";
static int syslogFacility = LOG_USER;

static int FailSwitch(const char* value) { return value != NULL && strcmp(value, "1") == 0; }

__attribute__((constructor)) static void ReadVariablesAtLoad(void) {
  const char* path = getenv("VESPERON_CLOCK_LOG");
  if (path != NULL && *path != '\0' && strlen(path) < sizeof loadLogPath) {
    strcpy(loadLogPath, path);
    loadLogFd = open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  }
  loadFail = FailSwitch(getenv("VESPERON_CLOCK_GUARD_FAIL"));
  loadSystemLog = FailSwitch(getenv("VESPERON_CLOCK_GUARD_SYSTEM_LOG"));
  if (FailSwitch(getenv("VESPERON_CLOCK_GUARD_NO_CAPABILITIES"))) {
    struct __user_cap_header_struct header = {_LINUX_CAPABILITY_VERSION_3, 0};
    struct __user_cap_data_struct none[2];
    memset(none, 0, sizeof none);
    if (prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_CLEAR_ALL, 0, 0, 0) != 0 ||
        syscall(SYS_capset, &header, none) != 0) {
      fputs("clock guard: could not empty the capability sets\n", stderr);
      abort();
    }
  }
}

/* A variable in the environment now wins; a process whose environment is gone (the helper)
 * goes by what it had when the guard was loaded. */
static int EnvironmentCleared(void) { return environ == NULL || *environ == NULL; }

/* Appends one line to the log in force now. */
static void AppendLine(const char* line) {
  const char* path = getenv("VESPERON_CLOCK_LOG");
  if (path == NULL && EnvironmentCleared()) path = loadLogPath;
  if (path == NULL || *path == '\0') return;
  if (loadLogFd >= 0 && strcmp(path, loadLogPath) == 0) {
    ssize_t ignored = write(loadLogFd, line, strlen(line));
    (void)ignored;
    return;
  }
  FILE* log = fopen(path, "a");
  if (log != NULL) {
    fputs(line, log);
    fclose(log);
  }
}

static int GuardFails(void) {
  const char* value = getenv("VESPERON_CLOCK_GUARD_FAIL");
  return value != NULL ? FailSwitch(value) : EnvironmentCleared() && loadFail;
}

static int SystemTimeEffective(void) {
  struct __user_cap_header_struct header = {_LINUX_CAPABILITY_VERSION_3, 0};
  struct __user_cap_data_struct data[2];
  memset(data, 0, sizeof data);
  if (syscall(SYS_capget, &header, data) != 0) return 0;
  return (data[CAP_TO_INDEX(CAP_SYS_TIME)].effective & CAP_TO_MASK(CAP_SYS_TIME)) != 0;
}

static int EnvironmentSize(void) {
  int n = 0;
  for (char** entry = environ; entry != NULL && *entry != NULL; ++entry) ++n;
  return n;
}

static int Record(const char* call, long long seconds, long nanoseconds) {
  struct timespec real = {0, 0}, boot = {0, 0};
  syscall(SYS_clock_gettime, CLOCK_REALTIME, &real);
  syscall(SYS_clock_gettime, CLOCK_BOOTTIME, &boot);
  char line[200];
  snprintf(line, sizeof line, "%s %lld %ld %d %d %lld %ld %lld %ld\n", call, seconds, nanoseconds,
           SystemTimeEffective(), EnvironmentSize(), (long long)real.tv_sec, real.tv_nsec,
           (long long)boot.tv_sec, boot.tv_nsec);
  AppendLine(line);
  if (GuardFails()) {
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

/* ---- The guard's own descriptor survives the helper's closing ---- */

int close(int fd) {
  if (fd >= 0 && fd == loadLogFd) return 0;
  return (int)syscall(SYS_close, fd);
}

int close_range(unsigned int first, unsigned int last, int flags) {
  const unsigned int kept = (unsigned int)loadLogFd;
  if (loadLogFd < 0 || kept < first || kept > last)
    return (int)syscall(SYS_close_range, first, last, flags);
  int result = 0;
  if (kept > first) result |= (int)syscall(SYS_close_range, first, kept - 1, flags);
  if (kept < last) result |= (int)syscall(SYS_close_range, kept + 1, last, flags);
  return result;
}

/* ---- The system log ---- */

void openlog(const char* ident, int option, int facility) {
  (void)option;
  syslogIdent = ident != NULL ? ident : "-";
  syslogFacility = facility;
}

void closelog(void) {}

void vsyslog(int priority, const char* format, va_list arguments) {
  char message[1024];
  vsnprintf(message, sizeof message, format, arguments);
  char line[1200];
  if ((priority & LOG_FACMASK) == 0) priority |= syslogFacility;
  snprintf(line, sizeof line, "syslog %d %s %s\n", priority, syslogIdent, message);
  AppendLine(line);
}

void syslog(int priority, const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  vsyslog(priority, format, arguments);
  va_end(arguments);
}

void __syslog_chk(int priority, int flag, const char* format, ...) {
  (void)flag;
  va_list arguments;
  va_start(arguments, format);
  vsyslog(priority, format, arguments);
  va_end(arguments);
}

void __vsyslog_chk(int priority, int flag, const char* format, va_list arguments) {
  (void)flag;
  vsyslog(priority, format, arguments);
}

/* ---- The system log's socket ---- */

static int LeavesTheSystemLog(void) {
  const char* value = getenv("VESPERON_CLOCK_GUARD_SYSTEM_LOG");
  return value != NULL ? FailSwitch(value) : EnvironmentCleared() && loadSystemLog;
}

/* fd, a socket, becomes the caller's end of a socket pair of its type and file flags. */
static int StandInFor(int fd) {
  int type = 0;
  socklen_t size = sizeof type;
  const int status = fcntl(fd, F_GETFL);
  const int descriptor = fcntl(fd, F_GETFD);
  int pair[2];
  if (getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &size) != 0 || status < 0 || descriptor < 0 ||
      socketpair(AF_UNIX, type | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, pair) != 0)
    return -1;
  if (dup3(pair[0], fd, (descriptor & FD_CLOEXEC) ? O_CLOEXEC : 0) < 0 ||
      fcntl(fd, F_SETFL, status) != 0) {
    syscall(SYS_close, pair[0]);
    syscall(SYS_close, pair[1]);
    return -1;
  }
  syscall(SYS_close, pair[0]);
  if (standInReader >= 0) syscall(SYS_close, standInReader);
  standInLog = fd;
  standInReader = pair[1];
  return 0;
}

int connect(int fd, const struct sockaddr* address, socklen_t length) {
  const struct sockaddr_un* local = (const struct sockaddr_un*)address;
  if (address != NULL && address->sa_family == AF_UNIX &&
      length > offsetof(struct sockaddr_un, sun_path) &&
      strncmp(local->sun_path, "/dev/log", sizeof local->sun_path) == 0 && !LeavesTheSystemLog())
    return StandInFor(fd);
  return (int)syscall(SYS_connect, fd, address, length);
}

/* "<86>Dec 17 19:40:01 vesperon-settime[42]: text" (a stream's ends with a NUL) as a line of the
 * file; a line of another form is kept whole. */
static void KeepLogLine(const char* line) {
  char kept[1200];
  const char* ident = strchr(line, '>');
  const char* bracket = ident != NULL && strlen(ident) > 17 ? strchr(ident + 17, '[') : NULL;
  const char* text = bracket != NULL ? strstr(bracket, "]: ") : NULL;
  if (line[0] == '<' && text != NULL) {
    snprintf(kept, sizeof kept, "syslog %d %.*s %.1100s\n", atoi(line + 1),
             (int)(bracket - ident - 17), ident + 17, text + 3);
  } else {
    snprintf(kept, sizeof kept, "syslog - - %.1100s\n", line);
  }
  AppendLine(kept);
}

/* Reads off the guard's end whatever was sent on the stood-in log: the file gets its lines. */
static void TakeLogLines(void) {
  char buffer[4096];
  ssize_t got;
  while ((got = read(standInReader, buffer, sizeof buffer - 1)) > 0) {
    buffer[got] = '\0';
    for (const char* line = buffer; line < buffer + got; line += strlen(line) + 1)
      if (*line != '\0') KeepLogLine(line);
  }
}

ssize_t send(int fd, const void* data, size_t size, int flags) {
  const ssize_t sent = (ssize_t)syscall(SYS_sendto, fd, data, size, flags, NULL, 0);
  if (sent >= 0 && fd >= 0 && fd == standInLog) TakeLogLines();
  return sent;
}
