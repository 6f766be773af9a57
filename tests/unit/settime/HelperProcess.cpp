/*
 * Starts the helper program with posix_spawn, with its standard input and output both on one end
 * of a Unix socket pair, and talks to it through the other end. The constructor adds the clock
 * guard's preload and passes on a few variables from the test's own environment. Send writes the
 * request and half-closes the socket, ReadAll gathers the answer, and Wait reaps the process. The
 * destructor kills and reaps a helper that has not been waited for.
 */
#include "HelperProcess.h"

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>

namespace testing_support {

HelperProcess::HelperProcess(std::vector<std::string> environment, int inherited) {
  int ends[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
    throw std::runtime_error("socketpair");
  channel_ = ends[0];
  environment.push_back(std::string("LD_PRELOAD=") + VESPERON_CLOCK_GUARD);
  if (const char* log = std::getenv("VESPERON_CLOCK_LOG"))
    environment.push_back(std::string("VESPERON_CLOCK_LOG=") + log);
  for (const char* name : {"VESPERON_CLOCK_GUARD_FAIL", "VESPERON_CLOCK_GUARD_SYSTEM_LOG"})
    if (const char* value = std::getenv(name))
      environment.push_back(std::string(name) + "=" + value);
  std::vector<char*> envp;
  // envp points into the strings of `environment`, so that vector must not change until
  // posix_spawn has run.
  for (std::string& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);
  std::string program = VESPERON_SETTIME;
  char* argv[] = {program.data(), nullptr};

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, ends[1], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, ends[1], STDOUT_FILENO);
  if (inherited >= 0) posix_spawn_file_actions_adddup2(&actions, inherited, inherited);
  const int failed = ::posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv, envp.data());
  posix_spawn_file_actions_destroy(&actions);
  ::close(ends[1]);
  if (failed != 0) throw std::runtime_error("posix_spawn " + program);
}

HelperProcess::~HelperProcess() {
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  ::close(channel_);
}

void HelperProcess::Send(const std::vector<std::uint8_t>& request) {
  // MSG_NOSIGNAL turns a write to a helper that has already exited into an error instead of a
  // SIGPIPE. SHUT_WR gives the helper end of file on its input.
  if (!request.empty()) ::send(channel_, request.data(), request.size(), MSG_NOSIGNAL);
  ::shutdown(channel_, SHUT_WR);
}

std::vector<std::uint8_t> HelperProcess::ReadAll() {
  std::vector<std::uint8_t> bytes;
  std::uint8_t buffer[256];
  pollfd entry{channel_, POLLIN, 0};
  // The loop stops after 5 s with no data, or when recv reports end of file or an error.
  while (::poll(&entry, 1, 5000) > 0) {
    const ssize_t got = ::recv(channel_, buffer, sizeof buffer, 0);
    if (got <= 0) break;
    bytes.insert(bytes.end(), buffer, buffer + got);
  }
  return bytes;
}

int HelperProcess::Wait() {
  int status = 0;
  if (::waitpid(pid_, &status, 0) != pid_) return -1;
  // This reset keeps the destructor from killing or reaping a process that has already been
  // reaped.
  pid_ = -1;
  return status;
}

}  // namespace testing_support
