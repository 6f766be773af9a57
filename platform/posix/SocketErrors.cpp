// POSIX errno values and resolver codes as Winsock numbers; the texts are in ../SocketErrors.cpp.
#include "SocketErrors.h"

#include <netdb.h>

#include <cerrno>

namespace {

struct ErrnoRow {
  int posix;
  int winsock;
};

constexpr ErrnoRow kErrnos[] = {
    {EINTR, 10004},           {EBADF, 10009},        {EACCES, 10013},
    {EFAULT, 10014},          {EINVAL, 10022},       {EMFILE, 10024},
    {EWOULDBLOCK, 10035},     {EINPROGRESS, 10036},  {EALREADY, 10037},
    {ENOTSOCK, 10038},        {EDESTADDRREQ, 10039}, {EMSGSIZE, 10040},
    {EPROTOTYPE, 10041},      {ENOPROTOOPT, 10042},  {EPROTONOSUPPORT, 10043},
    {ESOCKTNOSUPPORT, 10044}, {EOPNOTSUPP, 10045},   {EPFNOSUPPORT, 10046},
    {EAFNOSUPPORT, 10047},    {EADDRINUSE, 10048},   {EADDRNOTAVAIL, 10049},
    {ENETDOWN, 10050},        {ENETUNREACH, 10051},  {ENETRESET, 10052},
    {ECONNABORTED, 10053},    {ECONNRESET, 10054},   {ENOBUFS, 10055},
    {EISCONN, 10056},         {ENOTCONN, 10057},     {ESHUTDOWN, 10058},
    {ETOOMANYREFS, 10059},    {ETIMEDOUT, 10060},    {ELOOP, 10062},
    {ENAMETOOLONG, 10063},    {EHOSTDOWN, 10064},    {EHOSTUNREACH, 10065},
    {ENOTEMPTY, 10066},
};

}  // namespace

int WinsockErrorFromErrno(int errnum) {
  // A refused datagram shows up on Windows as a reset of the "connection".
  if (errnum == ECONNREFUSED) return 10054;
  if (errnum == EPERM) return 10013;
  for (const auto& row : kErrnos)
    if (row.posix == errnum) return row.winsock;
  return errnum;
}

int WinsockErrorFromResolver(int gaiError) {
  switch (gaiError) {
    case EAI_AGAIN: return WSATRY_AGAIN;
    case EAI_FAIL: return WSANO_RECOVERY;
    case EAI_SYSTEM: return WinsockErrorFromErrno(errno);
    case EAI_MEMORY: return 10055;
    default: return WSAHOST_NOT_FOUND;  // EAI_NONAME, EAI_NODATA, EAI_ADDRFAMILY and the rest
  }
}
