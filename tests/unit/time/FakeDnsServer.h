// A tiny DNS server for tests that run in a network namespace of their own: it answers A queries
// for the names it is given and NXDOMAIN for every other name, and records what it was asked.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace testing_support {

struct DnsQuestion {
  std::string name;  // lower case, without the final dot
  std::uint16_t type = 0;
};

class FakeDnsServer {
public:
  // Binds ip:port over UDP; throws std::runtime_error when it cannot.
  explicit FakeDnsServer(const std::string& ip = "127.0.0.1", std::uint16_t port = 53);
  ~FakeDnsServer();
  FakeDnsServer(const FakeDnsServer&) = delete;
  FakeDnsServer& operator=(const FakeDnsServer&) = delete;

  void AddAddress(const std::string& name, const std::string& ipv4);
  std::vector<DnsQuestion> Questions() const;
  std::size_t CountQuestionsFor(const std::string& name) const;

private:
  void Serve();
  std::vector<std::uint8_t> Answer(const std::uint8_t* query, std::size_t size);

  int socket_ = -1;
  int stopEvent_ = -1;
  mutable std::mutex mutex_;
  std::map<std::string, std::uint32_t> addresses_;  // network byte order
  std::vector<DnsQuestion> questions_;
  std::thread thread_;
};

}  // namespace testing_support
