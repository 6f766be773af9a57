// What the UDP client does the same way on every system; the socket itself is each backend's.
#include "IdUDPClient.h"

#include "HostAddress.h"

#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

namespace {

constexpr std::uint32_t kLoopbackAddress = 0x7F00'0001;  // 127.0.0.1, which "localhost" names

// One lookup on its thread and what it found, shared by that thread and the caller waiting for
// it; the last of the two to let go frees it.
struct PendingLookup {
  explicit PendingLookup(std::string name) : host(std::move(name)) {}
  const std::string host;
  std::mutex mutex;
  std::condition_variable done;
  bool finished = false;
  std::uint32_t address = 0;
  std::exception_ptr failure;  // what the lookup raised
};

}  // namespace

std::uint32_t TIdUDPClient::ResolveAddress(const std::string& host) {
  return ResolveAddressBefore(host, Deadline::max());
}

std::uint32_t TIdUDPClient::ResolveAddressBefore(const std::string& host, Deadline deadline) {
  if (IsLocalhost(host)) return kLoopbackAddress;
  if (IsDottedQuad(host)) return DottedQuadValue(host);
  return deadline == Deadline::max() ? LookUpName(host) : LookUpNameBefore(host, deadline);
}

// getaddrinfo cannot be interrupted, and a name server that never answers holds it for the
// resolver's own limits (10 s with the defaults, minutes with others), whatever our deadline.
// So the lookup runs on a detached thread that holds nothing but its PendingLookup, and the
// caller waits for it until the deadline. A lookup still going on then is left to finish in the
// background: it touches no object of the program, so a program that ends meanwhile is neither
// held up nor harmed (the system ends the thread with the process), and its answer is dropped
// with the last reference. The other ways were worse: a joinable worker joined at exit holds the
// program's end up for as long as the name server is silent; getaddrinfo_a is glibc's alone, and
// its gai_cancel cannot stop a lookup already running either. At most one thread is left behind
// per lookup that timed out, for as long as the resolver's limits allow.
std::uint32_t TIdUDPClient::LookUpNameBefore(const std::string& host, Deadline deadline) {
  const auto lookup = std::make_shared<PendingLookup>(host);
  try {
    std::thread([lookup] {
      std::uint32_t address = 0;
      std::exception_ptr failure;
      try {
        address = LookUpName(lookup->host);
      } catch (...) {
        failure = std::current_exception();
      }
      const std::lock_guard lock(lookup->mutex);
      lookup->address = address;
      lookup->failure = failure;
      lookup->finished = true;
      lookup->done.notify_all();
    }).detach();
  } catch (const std::system_error& error) {
    throw EIdException("Name lookup of " + host + ": no thread for it: " + error.what());
  }
  std::unique_lock lock(lookup->mutex);
  if (!lookup->done.wait_until(lock, deadline, [&] { return lookup->finished; }))
    throw ENameLookupTimeout(host);
  if (lookup->failure) std::rethrow_exception(lookup->failure);
  return lookup->address;
}
