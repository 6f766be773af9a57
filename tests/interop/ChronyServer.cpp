#include "ChronyServer.h"

#include "IdSNTP.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <vector>

namespace interop {
namespace {

using Steady = std::chrono::steady_clock;

// A UDP (or TCP) port on 127.0.0.1 that nobody holds right now, below the range the system
// hands out to sockets that send without binding: one of those (the test's own client, say) could
// otherwise take the port between this check and chronyd's bind.
std::uint16_t FreeLoopbackPort(int type = SOCK_DGRAM) {
  constexpr int kFirst = 20000, kLast = 32000;  // the ephemeral range starts at 32768
  static std::mt19937 random{std::random_device{}()};
  std::uniform_int_distribution<int> pick(kFirst, kLast);
  for (int attempt = 0; attempt < 200; ++attempt) {
    const auto port = static_cast<std::uint16_t>(pick(random));
    const int fd = ::socket(AF_INET, type | SOCK_CLOEXEC, 0);
    if (fd < 0) break;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    const bool free = ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::close(fd);
    if (free) return port;
  }
  throw std::runtime_error(std::string("no free port: ") + std::strerror(errno));
}

bool AcceptsConnections(std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(port);
  const bool connected = fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  if (fd >= 0) ::close(fd);
  return connected;
}

bool Exited(pid_t pid, std::chrono::milliseconds limit) {
  const auto deadline = Steady::now() + limit;
  for (;;) {
    int status = 0;
    const pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid || (done < 0 && errno == ECHILD)) return true;
    if (Steady::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

}  // namespace

std::filesystem::path ChronyServer::Binary() {
  // The shared script unpacks once per build tree (under a lock) and prints the binary's path.
  const std::string command = std::string("timeout 300 bash '") + VESPERON_CHRONYD_SCRIPT +
                              "' unpack '" + VESPERON_CHRONY_DIR + "' 2>&1";
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) throw std::runtime_error("cannot run the chronyd script");
  std::string output, last;
  char line[4096];
  while (std::fgets(line, sizeof line, pipe) != nullptr) {
    output += line;
    last = line;
  }
  const int status = ::pclose(pipe);
  while (!last.empty() && (last.back() == '\n' || last.back() == '\r')) last.pop_back();
  if (status != 0 || ::access(last.c_str(), X_OK) != 0)
    throw std::runtime_error("chronyd could not be unpacked:\n" + output);
  return last;
}

ChronyServer::ChronyServer(ChronyOptions options, std::optional<ChronyNts> nts) {
  const std::filesystem::path chronyd = Binary();
  char dirTemplate[] = "/tmp/vesperon-chronyd-XXXXXX";
  if (::mkdtemp(dirTemplate) == nullptr) throw std::runtime_error("mkdtemp failed");
  dir_ = dirTemplate;
  port_ = nts && nts->port != 0 ? nts->port : FreeLoopbackPort();
  if (nts) kePort_ = nts->kePort != 0 ? nts->kePort : FreeLoopbackPort(SOCK_STREAM);

  const std::filesystem::path conf = dir_ / "chrony.conf";
  {
    std::ofstream out(conf);
    out << "port " << port_ << "\n"
        << "bindaddress 127.0.0.1\n"
        << "allow 127.0.0.0/8\n"
        << (options.localStratum ? "local stratum 10\n" : "") << "cmdport 0\n"
        << "bindcmdaddress /\n"  // no command socket either
        << "pidfile " << (dir_ / "chronyd.pid").string() << "\n"
        << "driftfile " << (dir_ / "chrony.drift").string() << "\n";
    if (nts) {
      // The key exchange in chronyd's own process (no helper processes to stop), and its
      // cookie keys where the test says: the same folder keeps them over a restart.
      out << "ntsserverkey " << nts->key.string() << "\n"
          << "ntsservercert " << nts->cert.string() << "\n"
          << "ntsport " << kePort_ << "\n"
          << "ntsprocesses 0\n"
          << "ntsdumpdir " << (nts->dumpDir.empty() ? dir_ : nts->dumpDir).string() << "\n";
      if (!nts->ntpServer.empty()) out << "ntsntpserver " << nts->ntpServer << "\n";
    }
  }

  // Everything the child needs is built before the fork.
  std::vector<std::string> args = {"/usr/bin/setpriv",
                                   "--bounding-set",
                                   "-sys_time",
                                   "--",
                                   chronyd.string(),
                                   "-x",
                                   "-d",
                                   "-u",
                                   "root",
                                   "-f",
                                   conf.string()};
  std::vector<std::string> env = {"PATH=/usr/sbin:/usr/bin:/sbin:/bin"};
  // The clock guard stays preloaded (belt and braces), behind libfaketime when the clock is
  // shifted; the guard's log is the test's own and is not passed on.
  std::string preload;
  if (!options.faketime.empty()) {
    if (std::string(VESPERON_LIBFAKETIME).empty())
      throw std::runtime_error("libfaketime not found");
    preload = VESPERON_LIBFAKETIME;
    env.push_back("FAKETIME=" + options.faketime);
  }
  if (const char* guard = std::getenv("LD_PRELOAD"))
    preload += (preload.empty() ? "" : ":") + std::string(guard);
  if (!preload.empty()) env.push_back("LD_PRELOAD=" + preload);
  std::vector<char*> argv, envp;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  const std::string log = (dir_ / "chronyd.log").string();
  const pid_t parent = ::getpid();

  pid_ = ::fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    // chronyd goes when the test process goes, even if the test never reaches Stop().
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != parent) ::_exit(126);
    const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd >= 0) {
      ::dup2(fd, STDOUT_FILENO);
      ::dup2(fd, STDERR_FILENO);
    }
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }
}

ChronyServer::~ChronyServer() {
  Stop();
  std::error_code ignored;
  std::filesystem::remove_all(dir_, ignored);
}

void ChronyServer::Stop() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  if (!Exited(pid_, std::chrono::milliseconds(3000))) {
    ::kill(pid_, SIGKILL);
    Exited(pid_, std::chrono::milliseconds(3000));
  }
  pid_ = -1;
}

bool ChronyServer::WaitUntilAnswering(std::chrono::milliseconds limit) {
  TIdSNTP probe;
  probe.SetHost("127.0.0.1");
  probe.SetPort(port_);
  probe.SetReceiveTimeout(100);
  const auto deadline = Steady::now() + limit;
  while (Steady::now() < deadline) {
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      return false;
    }
    probe.QueryTime();
    if (probe.LastOutcome() != QueryOutcome::NoReply &&
        (kePort_ == 0 || AcceptsConnections(kePort_)))
      return true;
  }
  return false;
}

std::string ChronyServer::Log() const {
  std::ifstream in(dir_ / "chronyd.log");
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace interop
