#include "QueryReport.h"

#include "Exceptions.h"
#include "IdSNTP.h"

#include <chrono>
#include <cstdio>

namespace {

constexpr double kSecondsPerDay = 86400.0;

std::string Signed(double days) {
  char text[32];
  // Days become signed seconds with six decimals: 0.0001 days gives "+8.640000".
  std::snprintf(text, sizeof text, "%+.6f", days * kSecondsPerDay);
  return text;
}

const char* RejectionName(ReplyRejection rejection) {
  switch (rejection) {
    case ReplyRejection::LeapAlarm: return "leap-alarm";
    case ReplyRejection::ZeroTransmit: return "zero-transmit";
    case ReplyRejection::BadStratum: return "bad-stratum";
    case ReplyRejection::BeforeBuild: return "before-build-date";
    // None falls through to "-", the REASON of an accepted reply.
    case ReplyRejection::None: break;
  }
  return "-";
}

std::string Line(const std::string& host, const char* status, const std::string& rest) {
  return host + ' ' + status + ' ' + rest;
}

// x to the nearest whole number, halves away from zero, as std::llround, without the maths
// library (which the tool then need not load). Exact for |x| below 2^52, the only case here:
// the part after the point is then computed without loss.
long long RoundToNearest(double x) {
  const auto whole = static_cast<long long>(x);  // towards zero
  const double part = x - static_cast<double>(whole);
  if (part >= 0.5) return whole + 1;
  if (part <= -0.5) return whole - 1;
  return whole;
}

}  // namespace

std::string FormatLocalDateTime(double t) {
  using namespace std::chrono;
  // Rounding to whole milliseconds first lets seconds carry into minutes instead of printing
  // 60.000: t = 1.5 gives 129,600,000 ms, 1899-12-31T12:00:00.000.
  const long long ms = RoundToNearest(t * 86'400'000.0);
  const auto epoch = sys_days{year{1899} / December / 30};
  const auto stamp = epoch + milliseconds{ms};
  // floor rounds towards the past, so a t before the epoch still leaves a time of day between 0
  // and 24 hours.
  const auto day = floor<days>(stamp);
  const year_month_day date{day};
  const hh_mm_ss<milliseconds> clock{floor<milliseconds>(stamp - day)};
  char text[40];
  std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02lld:%02lld:%02lld.%03lld",
                static_cast<int>(date.year()), static_cast<unsigned>(date.month()),
                static_cast<unsigned>(date.day()), static_cast<long long>(clock.hours().count()),
                static_cast<long long>(clock.minutes().count()),
                static_cast<long long>(clock.seconds().count()),
                static_cast<long long>(clock.subseconds().count()));
  return text;
}

namespace {

const char* FailureName(const TIdSNTP& client) {
  switch (client.LastNtsFailure()) {
    case NtsFailure::BadAddress: return "nts-address";
    case NtsFailure::KeyExchange: return "nts-key-exchange";
    case NtsFailure::CertificateTime: return "nts-certificate-time";
    case NtsFailure::Nak: return "nts-nak";
    case NtsFailure::NoAuthenticReply:
    // Neither case names a failure of its own, so the reason comes from the outcome instead.
    case NtsFailure::None: break;
  }
  return client.LastOutcome() == QueryOutcome::ShortReply ? "short-reply" : "no-reply";
}

std::string PlainLine(const std::string& host, const TIdSNTP& client) {
  const QueryOutcome outcome = client.LastOutcome();
  if (outcome == QueryOutcome::Accepted || outcome == QueryOutcome::Rejected) {
    const std::string values = FormatLocalDateTime(client.TransmitTime()) + ' ' +
                               Signed(client.ClockOffset()) + ' ' + Signed(client.PathDelay()) +
                               ' ' + std::to_string(client.LastStratum()) + ' ';
    if (outcome == QueryOutcome::Accepted) return Line(host, "ok", values + '-');
    return Line(host, "rejected", values + RejectionName(client.LastRejection()));
  }
  // Four dashes stand for time, offset, delay and stratum.
  return Line(host, "failed", std::string("- - - - ") + FailureName(client));
}

}  // namespace

std::string ReportQuery(const std::string& host, const TIdSNTP& client) {
  std::string line = PlainLine(host, client);
  if (IsNtsAddress(host))
    line += client.LastAuthenticated() ? " authenticated" : " unauthenticated";
  return line;
}

std::string ReportFailure(const std::string& host, const std::exception& error) {
  std::string reason = "error";
  // Only socket errors carry a number; any other exception is reported as plain "error".
  if (const auto* socketError = dynamic_cast<const EIdSocketError*>(&error))
    reason = "socket-error-" + std::to_string(socketError->LastError());
  return Line(host, "failed", "- - - - " + reason) + (IsNtsAddress(host) ? " unauthenticated" : "");
}
