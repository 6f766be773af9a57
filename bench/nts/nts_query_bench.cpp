// nts_query_bench NTS_ADDRESS PLAIN_HOST [N]: the in-process time of one query, N times each:
// an nts:// query with its key exchange (a new client each time), an nts:// query with a held
// cookie (one client throughout, its first query not counted), and a plain query of PLAIN_HOST
// (port 123). Whole-process timing cannot tell the held-cookie query from the start of a
// process, so this is measured here, on the steady clock around QueryTime alone. Never sets
// the clock. Prints one line per kind: median, first and third quartile, in milliseconds. The
// process's first query, whose key exchange loads GnuTLS and reads the certificate store, is
// timed before them and printed on its own.
#include "IdSNTP.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace {

constexpr int kTimeoutMs = 2000;

// Milliseconds of one call; exits when the query was not accepted, as a figure of a failure
// would mean nothing.
double Timed(TIdSNTP& client, const char* what) {
  const auto start = std::chrono::steady_clock::now();
  client.QueryTime();
  const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
  if (client.LastOutcome() != QueryOutcome::Accepted) {
    std::fprintf(stderr, "%s: not accepted: %s\n", what, client.LastNtsFailureText().c_str());
    std::exit(1);
  }
  return took.count();
}

void Report(const char* name, std::vector<double> ms) {
  std::sort(ms.begin(), ms.end());
  const auto at = [&](double q) { return ms[static_cast<std::size_t>(q * (ms.size() - 1))]; };
  std::printf("| %s | %zu | %.3f | %.3f | %.3f |\n", name, ms.size(), at(0.5), at(0.25), at(0.75));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fputs("usage: nts_query_bench NTS_ADDRESS PLAIN_HOST [N]\n", stderr);
    return 2;
  }
  const std::string nts = argv[1], plain = argv[2];
  const int n = argc > 3 ? std::max(1, std::atoi(argv[3])) : 200;
  std::vector<double> exchange, held, direct;

  TIdSNTP first;
  first.SetHost(nts);
  first.SetReceiveTimeout(kTimeoutMs);
  const double firstMs = Timed(first, "first key exchange");
  for (int i = 0; i < n; ++i) {
    TIdSNTP fresh;
    fresh.SetHost(nts);
    fresh.SetReceiveTimeout(kTimeoutMs);
    exchange.push_back(Timed(fresh, "with key exchange"));
  }
  TIdSNTP keeper;
  keeper.SetHost(nts);
  keeper.SetReceiveTimeout(kTimeoutMs);
  Timed(keeper, "first");
  for (int i = 0; i < n; ++i) held.push_back(Timed(keeper, "held cookie"));
  TIdSNTP client;
  client.SetHost(plain);
  client.SetReceiveTimeout(kTimeoutMs);
  for (int i = 0; i < n; ++i) direct.push_back(Timed(client, "plain"));

  std::printf("| query (in-process) | runs | median ms | first quartile | third quartile |\n");
  std::printf("|---|---|---|---|---|\n");
  Report("nts, with the key exchange", exchange);
  Report("nts, with a held cookie", held);
  Report("plain", direct);
  std::printf("the process's first query, with the first key exchange: %.3f ms\n", firstMs);
  std::printf(
      "key exchanges by the held-cookie client: %d (one: cookies came back with each reply)\n",
      keeper.KeyExchanges());
  return 0;
}
