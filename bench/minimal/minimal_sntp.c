/* The least an SNTP query can be, as a yardstick for vesperon-query's start-up and exchange: one
 * datagram socket, one version 3 client request with the time now as its transmit timestamp, one
 * reply from the server's address and port that echoes it, waited for up to a second, and the
 * offset printed. The C library and the system's sockets only (Winsock on Windows, for the same
 * yardstick under wine); it never sets the clock.
 *
 *   minimal_sntp ADDRESS [PORT]      prints "ADDRESS OFFSET_SECONDS", or exits 1 */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#define poll WSAPoll
#define close closesocket
typedef SOCKET Socket;

static int StartSockets(void) {
  WSADATA data;
  return WSAStartup(MAKEWORD(2, 2), &data) == 0;
}

static double Now(void) {
  FILETIME now; /* 100 ns since 1601 */
  GetSystemTimePreciseAsFileTime(&now);
  const uint64_t ticks = (uint64_t)now.dwHighDateTime << 32 | now.dwLowDateTime;
  return (double)ticks / 1e7 - 11644473600.0;
}
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>
typedef int Socket;

static int StartSockets(void) { return 1; }

static double Now(void) {
  struct timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  return (double)now.tv_sec + (double)now.tv_nsec / 1e9;
}
#endif

#define NTP_UNIX_OFFSET 2208988800.0 /* seconds from 1900 to 1970 */

static void PutStamp(uint8_t* at, double unixSeconds) {
  const double ntp = unixSeconds + NTP_UNIX_OFFSET;
  const uint32_t seconds = (uint32_t)ntp;
  const uint32_t fraction = (uint32_t)((ntp - (double)seconds) * 4294967296.0);
  const uint32_t words[2] = {htonl(seconds), htonl(fraction)};
  memcpy(at, words, sizeof words);
}

static double GetStamp(const uint8_t* at) {
  uint32_t words[2];
  memcpy(words, at, sizeof words);
  return (double)ntohl(words[0]) + (double)ntohl(words[1]) / 4294967296.0 - NTP_UNIX_OFFSET;
}

int main(int argc, char** argv) {
  if (argc < 2) {
    fputs("usage: minimal_sntp ADDRESS [PORT]\n", stderr);
    return 2;
  }
  struct sockaddr_in server;
  memset(&server, 0, sizeof server);
  server.sin_family = AF_INET;
  server.sin_port = htons((uint16_t)(argc > 2 ? atoi(argv[2]) : 123));
  if (!StartSockets() || inet_pton(AF_INET, argv[1], &server.sin_addr) != 1) return 2;
  const Socket fd = socket(AF_INET, SOCK_DGRAM, 0);

  uint8_t request[48] = {0x1B}; /* leap 0, version 3, mode 3 */
  const double t1 = Now();
  PutStamp(request + 40, t1);
  if (sendto(fd, (const char*)request, sizeof request, 0, (const struct sockaddr*)&server,
             sizeof server) < 0)
    return 1;
  struct pollfd wait = {fd, POLLIN, 0};
  uint8_t reply[48];
  for (;;) {
    if (poll(&wait, 1, 1000) <= 0) return 1;
    struct sockaddr_in from;
    socklen_t size = sizeof from;
    const ssize_t got = recvfrom(fd, (char*)reply, sizeof reply, 0, (struct sockaddr*)&from, &size);
    const double t4 = Now();
    if (got == (ssize_t)sizeof reply && from.sin_addr.s_addr == server.sin_addr.s_addr &&
        from.sin_port == server.sin_port && memcmp(reply + 24, request + 40, 8) == 0) {
      const double t2 = GetStamp(reply + 32), t3 = GetStamp(reply + 40);
      printf("%s %+.6f\n", argv[1], ((t2 - t1) + (t3 - t4)) / 2);
      close(fd);
      return 0;
    }
  }
}
