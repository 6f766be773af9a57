// Socket failures carry Winsock numbers and texts on every system: the system's errno and
// resolver codes are mapped to them, and the message has one fixed form.
#include "Exceptions.h"
#include "SocketErrors.h"

#include <gtest/gtest.h>

#include <netdb.h>

#include <cerrno>

namespace {

// Several errno values share one Winsock number: ECONNREFUSED reports as 10054 like ECONNRESET,
// and EPERM as 10013 like EACCES.
TEST(SocketErrors, ErrnoValuesMapToWinsockNumbers) {
  struct {
    int errnum;
    int winsock;
  } const cases[] = {
      {EMSGSIZE, 10040},     {ENETDOWN, 10050},    {ENETUNREACH, 10051},  {ECONNRESET, 10054},
      {ECONNREFUSED, 10054}, {ETIMEDOUT, 10060},   {EHOSTUNREACH, 10065}, {EINTR, 10004},
      {EBADF, 10009},        {EACCES, 10013},      {EPERM, 10013},        {EINVAL, 10022},
      {EMFILE, 10024},       {EWOULDBLOCK, 10035}, {ENOBUFS, 10055},
  };
  // Streaming the errno shows which row failed, since every row runs inside this one test.
  for (const auto& c : cases) EXPECT_EQ(WinsockErrorFromErrno(c.errnum), c.winsock) << c.errnum;
}

TEST(SocketErrors, AnErrnoWithoutCounterpartPassesThrough) {
  // ENOMEDIUM has no Winsock entry, so its own value comes back unchanged.
  EXPECT_EQ(WinsockErrorFromErrno(ENOMEDIUM), ENOMEDIUM);
}

TEST(SocketErrors, ResolverFailuresMapToWinsockNumbers) {
  EXPECT_EQ(WinsockErrorFromResolver(EAI_NONAME), 11001);
  EXPECT_EQ(WinsockErrorFromResolver(EAI_NODATA), 11001);
  EXPECT_EQ(WinsockErrorFromResolver(EAI_AGAIN), 11002);
  EXPECT_EQ(WinsockErrorFromResolver(EAI_FAIL), 11003);
  // EAI_SYSTEM defers to errno, so errno must be set before the call. Here ENETUNREACH goes on
  // through the errno table to 10051.
  errno = ENETUNREACH;
  EXPECT_EQ(WinsockErrorFromResolver(EAI_SYSTEM), 10051);
}

// A message is "Socket Error # ", the number, CRLF, then the text. Message(), what() and
// LastError() must all agree.
TEST(SocketErrors, MessagesHaveTheFixedForm) {
  struct {
    int number;
    const char* message;
  } const cases[] = {
      {10040, "Socket Error # 10040\r\nMessage too long."},
      {10050, "Socket Error # 10050\r\nNetwork is down."},
      {10051, "Socket Error # 10051\r\nNetwork is unreachable."},
      {10054, "Socket Error # 10054\r\nConnection reset by peer."},
      {10060, "Socket Error # 10060\r\nConnection timed out."},
      {10065, "Socket Error # 10065\r\nNo route to host."},
      {11001, "Socket Error # 11001\r\nHost not found."},
      // Numbers outside the list have no text.
      {10067, "Socket Error # 10067\r\n"},
      {11002, "Socket Error # 11002\r\n"},
      {42, "Socket Error # 42\r\n"},
  };
  // 11002 has no text here even though the resolver mapping produces it for EAI_AGAIN.
  for (const auto& c : cases) {
    const EIdSocketError error(c.number);
    EXPECT_EQ(error.Message(), c.message);
    EXPECT_STREQ(error.what(), c.message);
    EXPECT_EQ(error.LastError(), c.number);
  }
}

// Texts exist for six scattered low numbers and for every number from 10035 to 10066. Neighbours
// such as 10034, 10067 and 10091 stay empty, as does 0.
TEST(SocketErrors, EveryListedNumberHasAText) {
  for (int n : {10004, 10009, 10013, 10014, 10022, 10024}) EXPECT_NE(WinsockErrorText(n), "") << n;
  for (int n = 10035; n <= 10066; ++n) EXPECT_NE(WinsockErrorText(n), "") << n;
  for (int n : {0, 10000, 10005, 10034, 10067, 10091, 11002})
    EXPECT_EQ(WinsockErrorText(n), "") << n;
}

// Trimming runs back from the end over blanks, control characters and full stops mixed together.
// So "Odd text . . \t" loses its whole tail, "...." becomes empty, and the inner dot of "a.b"
// stays.
TEST(SystemErrorText, DropsTrailingBlanksControlsAndFullStops) {
  EXPECT_EQ(TrimTrailingSystemText("The operation completed successfully.\r\n"),
            "The operation completed successfully");
  EXPECT_EQ(TrimTrailingSystemText("Odd text . . \t"), "Odd text");
  EXPECT_EQ(TrimTrailingSystemText("...."), "");
  EXPECT_EQ(TrimTrailingSystemText("a.b"), "a.b");
  EXPECT_EQ(SystemErrorText(EOVERFLOW), "Value too large for defined data type");
}

}  // namespace
