// TIdSNTP for an nts:// row: the key exchange when no cookie is held, one authenticated NTPv4
// request to the server the exchange named, and only an authentic reply taken. Every failure
// ends the query as a server that did not answer; the lower layers' exceptions stop here.
#include "IdSNTP.h"

#include "Exchange.h"
#include "NtsExtensionFields.h"
#include "NtsKeyExchange.h"
#include "TlsClient.h"

#include <algorithm>
#include <cctype>
#include <charconv>

namespace {

constexpr char kScheme[] = "nts://";
constexpr std::size_t kSchemeSize = sizeof kScheme - 1;
constexpr int kNtsVersion = 4;
// Room for a reply that brings eight cookies of several hundred bytes each; a longer datagram
// is dropped as a stranger's.
constexpr std::size_t kNtsReplyCapacity = 4096;

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// Where what a key exchange left for an address is kept.
std::string ServerKey(const NtsAddress& address) {
  return Lower(address.host) + ':' + std::to_string(address.port);
}

// The end of the whole query, limitMs from now; kWaitForever has none.
TIdUDPClient::Deadline NtsDeadline(int limitMs) {
  if (limitMs == kWaitForever) return TIdUDPClient::Deadline::max();
  return std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(limitMs, 0));
}

// The cookies to ask for besides the one a request spends: as many as bring the store back to
// full once the reply is in, with `held` left after the spending.
std::size_t PlaceholdersFor(std::size_t held) {
  return nts::kMaxCookies - 1 - std::min(held, nts::kMaxCookies - 1);
}

}  // namespace

bool IsNtsAddress(const std::string& address) {
  return address.size() >= kSchemeSize && Lower(address.substr(0, kSchemeSize)) == kScheme;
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
  const auto it = ntsServers_.find(ServerKey(*parsed));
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
  const Deadline deadline = NtsDeadline(ReceiveTimeout());
  const auto address = ParseNtsAddress(Host());
  if (!address) return FailNts(NtsFailure::BadAddress, "not an nts:// address: " + Host());
  const std::string key = ServerKey(*address);
  auto server = ntsServers_.find(key);
  if (server == ntsServers_.end() || server->second.cookies.empty()) {
    try {
      server = ntsServers_.insert_or_assign(key, ExchangeKeys(*address, deadline)).first;
    } catch (const ETlsCertificateTime& error) {
      ntsServers_.erase(key);
      lastCertificateValidity_ = error.Period();
      return FailNts(NtsFailure::CertificateTime, error.what());
    } catch (const std::exception& error) {
      ntsServers_.erase(key);
      return FailNts(NtsFailure::KeyExchange, error.what());
    }
  }
  try {
    return AskForTime(server, deadline);
  } catch (const std::exception& error) {
    return FailNts(NtsFailure::NoAuthenticReply, error.what());
  }
}

TIdSNTP::NtsServerState TIdSNTP::ExchangeKeys(const NtsAddress& address, Deadline deadline) {
  ++keyExchanges_;
  nts::KeSession session = nts::RunKeyExchange(address.host, address.port, deadline);
  NtsServerState state;
  state.clientToServerKey = std::move(session.clientToServerKey);
  state.serverToClientKey = std::move(session.serverToClientKey);
  state.cookies.assign(session.response.cookies.begin(), session.response.cookies.end());
  state.ntpPort = session.response.ntpPort.value_or(nts::kNtpDefaultPort);
  // Without a server of its own the exchange's address is the time server's (RFC 8915 section
  // 4.1.7); a server it names is looked up at its first request, and once for these keys.
  if (session.response.ntpServer) {
    state.ntpServer = *session.response.ntpServer;
  } else {
    state.ntpServer = address.host;
    state.ntpAddress = session.address;
  }
  return state;
}

// The time request and what its answer says: the time, or nothing authentic in time, after a
// NAK or not.
double TIdSNTP::AskForTime(NtsServers::iterator server, Deadline deadline) {
  NtsServerState& state = server->second;
  nts::NtsReplyCheck check;
  const std::optional<Datagram> reply = SendTimeRequest(state, deadline, check);
  if (!reply && check.verdict == nts::NtsVerdict::Nak) {
    // A NAK came and nothing authentic after it, to the end of the wait: the server no longer
    // opens our cookies, and the next query exchanges keys again.
    ntsServers_.erase(server);
    return FailNts(NtsFailure::Nak, "the server could not use our cookie (NTSN)");
  }
  if (!reply)
    return FailNts(NtsFailure::NoAuthenticReply, "no authentic reply from " + state.ntpServer);
  for (auto& fresh : check.cookies)
    if (state.cookies.size() < nts::kMaxCookies) state.cookies.push_back(std::move(fresh));
  lastAuthenticated_ = true;
  return TakeReply(*reply);
}

// One authenticated request, spending the oldest cookie, to the server the key exchange named,
// and its authentic reply, whose check is then in check; nothing when none came in time, and
// check's verdict then says Nak when a NAK for our identifier did.
std::optional<Datagram> TIdSNTP::SendTimeRequest(NtsServerState& state, Deadline deadline,
                                                 nts::NtsReplyCheck& check) {
  // The server's name is looked up before a cookie is spent: a lookup that fails costs none,
  // and the next query tries it again.
  if (!state.ntpAddress) state.ntpAddress = ResolveAddressBefore(state.ntpServer, deadline);
  const Endpoint to{*state.ntpAddress, state.ntpPort};
  const std::vector<std::uint8_t> cookie = std::move(state.cookies.front());
  state.cookies.pop_front();
  std::array<std::uint8_t, nts::kUniqueIdentifierSize> id;
  std::array<std::uint8_t, nts::kRequestNonceSize> nonce;
  FillRandom(id);
  FillRandom(nonce);
  const auto header = FreshRequest(kNtsVersion);
  const nts::Bytes request = nts::BuildNtsRequest(
      header, {id, cookie, PlaceholdersFor(state.cookies.size()), nonce, state.clientToServerKey});

  // Anyone who saw the request can answer it with the right originate timestamp and
  // identifier; only the authenticator ends the wait. A NAK carries none, so it may be forged as
  // easily: it is remembered and the wait goes on for an authentic reply (RFC 8915 section 5.7).
  bool nakSeen = false;
  const auto isAnswer = [&](const Datagram& d) {
    if (d.length > d.bytes.size() || !EchoesRequest(d.bytes, header)) return false;
    nts::NtsReplyCheck seen = nts::CheckNtsReply(d.bytes, id, state.serverToClientKey);
    nakSeen = nakSeen || seen.verdict == nts::NtsVerdict::Nak;
    if (seen.verdict != nts::NtsVerdict::Authentic) return false;
    check = std::move(seen);
    return true;
  };
  auto reply = Exchange(*this, to, request, kNtsReplyCapacity, deadline, isAnswer);
  if (!reply && nakSeen) check.verdict = nts::NtsVerdict::Nak;
  return reply;
}
