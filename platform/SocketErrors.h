// Socket error numbers and texts as the Winsock list has them. Callers and message texts use
// these numbers on every system, so POSIX errno and resolver codes are mapped to them here.
#pragma once

#include <string>

#ifdef _WIN32
// The system's own numbers (WSAEMSGSIZE and the rest are macros there).
#include <winsock2.h>
#else
inline constexpr int WSAEMSGSIZE = 10040;
inline constexpr int WSAHOST_NOT_FOUND = 11001;
inline constexpr int WSATRY_AGAIN = 11002;
inline constexpr int WSANO_RECOVERY = 11003;
#endif

// The text for a Winsock error number; empty for numbers without one.
std::string WinsockErrorText(int winsockError);

#ifndef _WIN32
// The Winsock number for an errno value; an errno without a counterpart is passed through.
int WinsockErrorFromErrno(int errnum);

// The Winsock number for a getaddrinfo() result (EAI_*), reading errno for EAI_SYSTEM.
int WinsockErrorFromResolver(int gaiError);
#endif
