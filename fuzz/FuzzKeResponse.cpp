// A key-exchange response of 0 to 100 arbitrary bytes: the parser must never read past them, and
// what it says must hold together: a complete response has one to eight non-empty cookies and
// ends inside the bytes, and every shorter prefix of a complete response is incomplete (a reader
// that stopped early would have taken a half response).
#include "NtsKeyExchange.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

void Require(bool condition) {
  if (!condition) std::abort();
}

nts::KeParseResult ParseCopy(const std::uint8_t* data, std::size_t size) {
  // Exactly the bytes, on the heap, so that a read past them is caught.
  auto* copy = static_cast<std::uint8_t*>(std::malloc(size == 0 ? 1 : size));
  if (size != 0) std::memcpy(copy, data, size);
  nts::KeParseResult result = nts::ParseKeResponse({copy, size});
  std::free(copy);
  return result;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 100) return 0;
  const nts::KeParseResult result = ParseCopy(data, size);
  if (result.status != nts::KeStatus::Complete) {
    Require(result.response.cookies.empty());
    return 0;
  }
  Require(result.consumed >= 4 && result.consumed <= size);
  Require(!result.response.cookies.empty() && result.response.cookies.size() <= nts::kMaxCookies);
  for (const auto& cookie : result.response.cookies) Require(!cookie.empty());
  if (result.response.ntpServer) Require(!result.response.ntpServer->empty());
  if (result.response.ntpPort) Require(*result.response.ntpPort != 0);
  for (std::size_t prefix = 0; prefix < result.consumed; ++prefix)
    Require(ParseCopy(data, prefix).status == nts::KeStatus::Incomplete);
  // What follows the end of the message is not read.
  const nts::KeParseResult exact = ParseCopy(data, result.consumed);
  Require(exact.status == nts::KeStatus::Complete && exact.consumed == result.consumed &&
          exact.response.cookies == result.response.cookies);
  return 0;
}
