#include "ClockHelper.h"

#include "FileDescriptor.h"

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string_view>
#include <vector>

namespace {

using SteadyClock = std::chrono::steady_clock;

// The tests' clock guard stands in for the system in the helper too: it is preloaded there and
// reads these when it is loaded, before the helper clears its environment. Nothing else of this
// process's environment is passed on, and of its preloads only the guard: a helper with a file
// capability runs in the loader's secure mode, which ignores LD_PRELOAD anyway.
constexpr const char* kGuardVariables[] = {"VESPERON_CLOCK_LOG", "VESPERON_CLOCK_GUARD_FAIL",
                                           "VESPERON_CLOCK_GUARD_SYSTEM_LOG"};
constexpr std::string_view kGuardLibrary = "libvesperon_clock_guard.so";

// The entry of a preload list (separated by ':' or blanks) that names the clock guard.
std::string GuardPreload(std::string_view preload) {
  while (!preload.empty()) {
    const std::size_t end = std::min(preload.find_first_of(": \t"), preload.size());
    const std::string_view entry = preload.substr(0, end);
    if (entry.ends_with("/" + std::string(kGuardLibrary)) || entry == kGuardLibrary)
      return std::string(entry);
    preload.remove_prefix(std::min(end + 1, preload.size()));
  }
  return {};
}

std::vector<std::string> HelperEnvironment() {
  std::vector<std::string> environment;
  const char* preload = std::getenv("LD_PRELOAD");
  const std::string guard = GuardPreload(preload != nullptr ? preload : "");
  if (guard.empty()) return environment;
  environment.push_back("LD_PRELOAD=" + guard);
  for (const char* name : kGuardVariables)
    if (const char* value = std::getenv(name))
      environment.push_back(std::string(name) + "=" + value);
  return environment;
}

int MillisecondsUntil(SteadyClock::time_point deadline) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - SteadyClock::now());
  return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

// Waits until fd is readable or the deadline passes; false at the deadline.
bool WaitReadable(int fd, SteadyClock::time_point deadline) {
  for (;;) {
    pollfd entry{fd, POLLIN, 0};
    const int ready = ::poll(&entry, 1, MillisecondsUntil(deadline));
    if (ready > 0) return true;
    if (ready == 0 || errno != EINTR) return false;
  }
}

// What the helper wrote until it closed its end, at most one byte more than an answer.
std::vector<std::uint8_t> ReadUntilEnd(int fd, SteadyClock::time_point deadline) {
  std::vector<std::uint8_t> bytes;
  std::uint8_t buffer[clock_helper::kAnswerSize + 1];
  while (bytes.size() <= clock_helper::kAnswerSize && WaitReadable(fd, deadline)) {
    const ssize_t got = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
    if (got == 0) break;
    if (got < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      break;
    }
    bytes.insert(bytes.end(), buffer, buffer + got);
  }
  return bytes;
}

// Reaps the helper, killing it first if it has not ended by the deadline. True when it exited
// by itself with status 0.
bool ReapHelper(pid_t pid, SteadyClock::time_point deadline) {
  const FileDescriptor ended(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
  const bool endedInTime = ended.get() >= 0 && WaitReadable(ended.get(), deadline);
  if (!endedInTime) ::kill(pid, SIGKILL);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
  return endedInTime && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Starts the helper with `channel` as its standard input and output. The child's pid, or -1.
pid_t SpawnHelper(const std::string& helper, int channel) {
  std::vector<std::string> environment = HelperEnvironment();
  std::vector<char*> envp;
  for (std::string& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);
  std::string program = helper;
  char* argv[] = {program.data(), nullptr};

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, channel, STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, channel, STDOUT_FILENO);
  pid_t pid = -1;
  const int failed = ::posix_spawn(&pid, helper.c_str(), &actions, nullptr, argv, envp.data());
  posix_spawn_file_actions_destroy(&actions);
  return failed == 0 ? pid : -1;
}

}  // namespace

std::string ClockHelperPath() {
  std::error_code error;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return {};
  return (self.parent_path() / ".." / "libexec" / "vesperon" / "vesperon-settime")
      .lexically_normal()
      .string();
}

bool AskClockHelper(const std::string& helper, const clock_helper::Request& request,
                    std::chrono::milliseconds limit) {
  if (helper.empty()) return false;
  const SteadyClock::time_point deadline = SteadyClock::now() + limit;
  int ends[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return false;
  const FileDescriptor ours(ends[0]);
  pid_t pid = -1;
  {
    const FileDescriptor theirs(ends[1]);
    pid = SpawnHelper(helper, theirs.get());
  }
  if (pid < 0) return false;

  // A helper that is already gone must not end this process with SIGPIPE.
  const auto bytes = clock_helper::EncodeRequest(request);
  const bool sent = ::send(ours.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL) ==
                    static_cast<ssize_t>(bytes.size());
  ::shutdown(ours.get(), SHUT_WR);
  const std::vector<std::uint8_t> reply =
      sent ? ReadUntilEnd(ours.get(), deadline) : std::vector<std::uint8_t>{};
  const bool exitedCleanly = ReapHelper(pid, deadline);
  const auto answer = clock_helper::DecodeAnswer(reply);
  return exitedCleanly && answer && answer->outcome == clock_helper::Outcome::Set;
}
