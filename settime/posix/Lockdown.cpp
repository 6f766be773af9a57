#include "Lockdown.h"

#include <linux/sockios.h>
#include <seccomp.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <ctime>

void ClearEnvironment() { ::clearenv(); }

bool CloseDescriptorsAbove2() {
  if (::close_range(3, UINT_MAX, 0) == 0) return true;
  const long limit = ::sysconf(_SC_OPEN_MAX);
  if (limit < 0) return false;
  for (long fd = 3; fd < limit; ++fd) ::close(static_cast<int>(fd));
  return true;
}

bool ForbidNewPrivileges() { return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0; }

bool AllowOnlyTheHelpersSystemCalls() {
  scmp_filter_ctx filter = seccomp_init(SCMP_ACT_KILL_PROCESS);
  if (filter == nullptr) return false;
  bool ok = true;
  const auto allow = [&](int call, unsigned conditions = 0, scmp_arg_cmp condition = {}) {
    ok =
        ok && (conditions == 0 ? seccomp_rule_add(filter, SCMP_ACT_ALLOW, call, 0)
                               : seccomp_rule_add(filter, SCMP_ACT_ALLOW, call, 1, condition)) == 0;
  };
  // The request, the answer, the end.
  allow(SCMP_SYS(read));
  allow(SCMP_SYS(write));
  allow(SCMP_SYS(close));
  allow(SCMP_SYS(exit));
  allow(SCMP_SYS(exit_group));
  // The right to change the time, and the one clock it changes.
  allow(SCMP_SYS(capget));
  allow(SCMP_SYS(capset));
  allow(SCMP_SYS(clock_gettime));
  allow(SCMP_SYS(clock_settime), 1, SCMP_A0(SCMP_CMP_EQ, CLOCK_REALTIME));
  // The audit lines: sent on the system log's socket, connected before the filter, with waits
  // bounded by poll: for room, and until the log has read the line (its unread bytes, the one
  // ioctl allowed); the formatting allocates.
  allow(SCMP_SYS(sendto));
  allow(SCMP_SYS(poll));
  allow(SCMP_SYS(ppoll));
  allow(SCMP_SYS(ioctl), 1, SCMP_A1(SCMP_CMP_EQ, SIOCOUTQ));
  allow(SCMP_SYS(getpid));
  allow(SCMP_SYS(brk));
  allow(SCMP_SYS(mmap));
  allow(SCMP_SYS(munmap));
  ok = ok && seccomp_load(filter) == 0;
  seccomp_release(filter);
  return ok;
}
