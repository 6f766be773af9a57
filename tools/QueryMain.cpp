// vesperon-query [-p PORT] [-t TIMEOUT_MS] HOST...
//
// One query per host, in the order given, with the client the program itself uses; one line per
// host on standard output (see QueryReport.h), the text of any error on standard error. A host
// written nts://HOST[:PORT] is asked with Network Time Security (-p does not apply to it); the
// same nts:// host given twice is asked the second time with a cookie from the first. Exit
// status 0 when at least one server answered acceptably, 1 when none did, 2 on a usage error.
// The clock is never set.
#include "IdSNTP.h"
#include "QueryReport.h"

#include <charconv>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

namespace {

constexpr int kDefaultTimeoutMs = 10000;  // the program's own wait per server

struct Options {
  int port = 123;
  int timeoutMs = kDefaultTimeoutMs;
  std::vector<std::string> hosts;
};

bool ParseNumber(const char* text, int low, int high, int& out) {
  const char* end = text + std::strlen(text);
  int value = 0;
  const auto [stop, error] = std::from_chars(text, end, value);
  if (error != std::errc{} || stop != end || *text == '\0' || value < low || value > high)
    return false;
  out = value;
  return true;
}

int Usage() {
  std::fputs("usage: vesperon-query [-p PORT] [-t TIMEOUT_MS] HOST...\n", stderr);
  return 2;
}

bool ParseOptions(int argc, char** argv, Options& options) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if ((arg == "-p" || arg == "-t") && i + 1 < argc) {
      const bool port = arg == "-p";
      if (!ParseNumber(argv[++i], port ? 1 : 0, port ? 65535 : 86'400'000,
                       port ? options.port : options.timeoutMs))
        return false;
    } else if (arg == "--") {
      for (++i; i < argc; ++i) options.hosts.emplace_back(argv[i]);
    } else if (!arg.empty() && arg[0] == '-') {
      return false;
    } else {
      options.hosts.push_back(arg);
    }
  }
  return !options.hosts.empty();
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!ParseOptions(argc, argv, options)) return Usage();

  TIdSNTP client;
  client.SetPort(static_cast<std::uint16_t>(options.port));
  client.SetReceiveTimeout(options.timeoutMs);
  bool anyAccepted = false;
  for (const std::string& host : options.hosts) {
    std::string line;
    try {
      client.SetHost(host);
      client.QueryTime();
      line = ReportQuery(host, client);
      anyAccepted = anyAccepted || client.LastOutcome() == QueryOutcome::Accepted;
      // An nts:// row never raises: what went wrong with it is told here instead.
      if (!client.LastNtsFailureText().empty())
        std::fprintf(stderr, "%s: %s\n", host.c_str(), client.LastNtsFailureText().c_str());
    } catch (const std::exception& error) {
      line = ReportFailure(host, error);
      std::string text = error.what();
      for (char& c : text)
        if (c == '\r' || c == '\n') c = ' ';
      std::fprintf(stderr, "%s: %s\n", host.c_str(), text.c_str());
    }
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
  }
  return anyAccepted ? 0 : 1;
}
