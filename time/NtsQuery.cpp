// TIdSNTP for an nts:// row: the key exchange when no cookie is held, one authenticated NTPv4
// request to the server the exchange named, and only an authentic reply taken. Every failure
// ends the query as a server that did not answer; the lower layers' exceptions stop here.
#include "IdSNTP.h"

#include "AesSivCmac.h"
#include "NtsExtensionFields.h"
#include "NtsKeyExchange.h"
#include "TlsClient.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>

namespace {

using Steady = std::chrono::steady_clock;

constexpr char kScheme[] = "nts://";
constexpr std::size_t kSchemeSize = sizeof kScheme - 1;
constexpr int kNtsVersion = 4;
// Room for a reply that brings eight cookies of several hundred bytes each; a longer datagram
// is dropped as a stranger's.
constexpr int kNtsBufferSize = 4096;

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// The host and port of the time request go to the client's own socket settings for the send
// and the wait (the reply must come from there); the row's own address is put back after.
class SendingTo {
public:
  SendingTo(TIdUDPClient& client, const std::string& host, std::uint16_t port)
      : client_(client), host_(client.Host()), port_(client.Port()) {
    client.SetHost(host);
    client.SetPort(port);
  }
  ~SendingTo() {
    client_.SetHost(host_);
    client_.SetPort(port_);
  }
  SendingTo(const SendingTo&) = delete;
  SendingTo& operator=(const SendingTo&) = delete;

private:
  TIdUDPClient& client_;
  std::string host_;
  std::uint16_t port_;
};

}  // namespace

bool IsNtsAddress(const std::string& address) {
  return address.size() >= kSchemeSize &&
         Lower(address.substr(0, kSchemeSize)) == kScheme;
}

std::optional<NtsAddress> ParseNtsAddress(const std::string& address) {
  if (!IsNtsAddress(address)) return std::nullopt;
  const std::string rest = address.substr(kSchemeSize);
  const std::size_t colon = rest.find(':');
  NtsAddress parsed{rest.substr(0, colon), nts::kKeDefaultPort};
  if (parsed.host.empty() || parsed.host.find_first_of("/ \t") != std::string::npos)
    return std::nullopt;
  if (colon != std::string::npos) {
    const char* first = rest.data() + colon + 1;
    const char* last = rest.data() + rest.size();
    unsigned port = 0;
    const auto [stop, error] = std::from_chars(first, last, port);
    if (first == last || error != std::errc{} || stop != last || port == 0 || port > 65535)
      return std::nullopt;
    parsed.port = static_cast<std::uint16_t>(port);
  }
  return parsed;
}

std::size_t TIdSNTP::HeldCookies(const std::string& address) const {
  const auto parsed = ParseNtsAddress(address);
  if (!parsed) return 0;
  const auto it = ntsServers_.find(Lower(parsed->host) + ':' + std::to_string(parsed->port));
  return it == ntsServers_.end() ? 0 : it->second.cookies.size();
}

double TIdSNTP::FailNts(NtsFailure failure, std::string text) {
  lastOutcome_ = QueryOutcome::NoReply;
  lastNtsFailure_ = failure;
  lastNtsFailureText_ = std::move(text);
  return 0.0;
}

double TIdSNTP::QueryNts() {
  // The row's limit covers everything from here: connect, TLS, key exchange, time request.
  const int limitMs = ReceiveTimeout();
  const Deadline deadline = limitMs == kWaitForever ? Deadline::max()
                            : Steady::now() + std::chrono::milliseconds(std::max(limitMs, 0));
  const auto address = ParseNtsAddress(Host());
  if (!address) return FailNts(NtsFailure::BadAddress, "not an nts:// address: " + Host());
  const std::string key = Lower(address->host) + ':' + std::to_string(address->port);

  auto server = ntsServers_.find(key);
  if (server == ntsServers_.end() || server->second.cookies.empty()) {
    try {
      ++keyExchanges_;
      nts::KeSession session = nts::RunKeyExchange(address->host, address->port, deadline);
      NtsServerState state;
      state.clientToServerKey = std::move(session.clientToServerKey);
      state.serverToClientKey = std::move(session.serverToClientKey);
      state.cookies.assign(session.response.cookies.begin(), session.response.cookies.end());
      state.ntpServer = session.response.ntpServer.value_or(address->host);
      state.ntpPort = session.response.ntpPort.value_or(nts::kNtpDefaultPort);
      server = ntsServers_.insert_or_assign(key, std::move(state)).first;
    } catch (const std::exception& error) {
      ntsServers_.erase(key);
      return FailNts(NtsFailure::KeyExchange, error.what());
    }
  }
  NtsServerState& state = server->second;
  const std::vector<std::uint8_t> cookie = std::move(state.cookies.front());
  state.cookies.pop_front();
  // Ask for as many cookies as bring the store back to full once this reply is in.
  const std::size_t placeholders = nts::kMaxCookies - 1 - std::min(state.cookies.size(), nts::kMaxCookies - 1);

  try {
    const SendingTo to(*this, state.ntpServer, state.ntpPort);
    std::array<std::uint8_t, nts::kUniqueIdentifierSize> id;
    std::array<std::uint8_t, nts::kRequestNonceSize> nonce;
    FillRandom(id);
    FillRandom(nonce);
    // A late answer to an earlier query must not be taken for the answer to this one.
    DiscardPending();
    const auto header = NtpClientRequest(kNtsVersion, LocalNow());
    const nts::Bytes request = nts::BuildNtsRequest(
        header, {id, cookie, placeholders, nonce, state.clientToServerKey});
    SetBufferSize(kNtsBufferSize);
    const Endpoint timeServer{ResolveAddress(Host()), Port()};
    SendTo(timeServer, request);

    // Anyone who saw the request can answer it with the right originate timestamp and
    // identifier; only the authenticator, or a NAK for our identifier, ends the wait.
    nts::NtsReplyCheck check;
    const auto isAnswer = [&](const Datagram& d) {
      if (d.length > d.bytes.size() || !EchoesRequest(d.bytes, header)) return false;
      check = nts::CheckNtsReply({d.bytes.data(), d.length}, id, state.serverToClientKey);
      return check.verdict == nts::NtsVerdict::Authentic || check.verdict == nts::NtsVerdict::Nak;
    };
    int waitMs = kWaitForever;
    if (deadline != Deadline::max()) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Steady::now());
      waitMs = static_cast<int>(std::max<long long>(left.count(), 0));
    }
    Datagram reply;
    if (waitMs == 0 || !AwaitReply(timeServer, waitMs, isAnswer, reply))
      return FailNts(NtsFailure::NoAuthenticReply, "no authentic reply from " + state.ntpServer);
    if (check.verdict == nts::NtsVerdict::Nak) {
      ntsServers_.erase(server);  // the next query exchanges keys again
      return FailNts(NtsFailure::Nak, "the server could not use our cookie (NTSN)");
    }
    for (auto& fresh : check.cookies)
      if (state.cookies.size() < nts::kMaxCookies) state.cookies.push_back(std::move(fresh));
    lastAuthenticated_ = true;
    return TakeReply(reply);
  } catch (const std::exception& error) {
    return FailNts(NtsFailure::NoAuthenticReply, error.what());
  }
}
