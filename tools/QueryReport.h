// The one line vesperon-query prints for a server, built from what the client kept of the query.
#pragma once

#include <string>

class TIdSNTP;

// "HOST STATUS TIME OFFSET DELAY STRATUM REASON", fields separated by one space, "-" where a
// field has no value:
//   STATUS   ok (reply accepted), rejected (a full reply failed the checks), failed (no usable
//   reply) TIME     the server's transmit time, local, YYYY-MM-DDTHH:MM:SS.mmm OFFSET   seconds the
//   server is ahead of us, signed;  DELAY  round trip in seconds, signed STRATUM  the reply's
//   stratum byte REASON   - when accepted, else leap-alarm, zero-transmit, bad-stratum,
//   before-build-date (the
//            server's time is before this program was built: the clock is never set to it),
//            no-reply, short-reply, socket-error-N or error; for an nts:// host also nts-address
//            (the line does not parse), nts-key-exchange (the key exchange failed),
//            nts-certificate-time (the server's certificate verified but for its validity period,
//            judged by this clock: the clock is far off, or the certificate ran out), nts-nak (the
//            server could not use our cookie; the next query exchanges keys again)
// An nts:// host has one field more, AUTH: authenticated when the reply taken was, else
// unauthenticated. Other hosts' lines keep their seven fields.
std::string ReportQuery(const std::string& host, const TIdSNTP& client);

// The line for a query that raised: status failed, the reason from the exception.
std::string ReportFailure(const std::string& host, const std::exception& error);

// A LocalDateTime as YYYY-MM-DDTHH:MM:SS.mmm, to the nearest millisecond.
std::string FormatLocalDateTime(double t);
