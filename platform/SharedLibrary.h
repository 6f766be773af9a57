// Shared libraries the program opens while it runs, rather than the loader at its start: for what
// only some runs need (on Linux GnuTLS for a key exchange, nettle for time-security packets; the
// Windows build links its TLS and AES-SIV in). An opened library stays loaded for the life of the
// process: those named here keep state of their own, and a caller on another thread may be inside
// one.
#pragma once

#include <string>

// Opens a library by its run-time file name: a versioned soname ("libnettle.so.8") on Linux, a
// DLL's name on Windows, where it is looked for in the system's folder only. Its handle, or
// nullptr and why in *failure.
void* OpenSharedLibrary(const char* file, std::string* failure);

// The address of the function or variable called name in an opened library, or nullptr and why
// in *failure.
void* FindInSharedLibrary(void* library, const char* name, std::string* failure);

// Looks name up in library into *slot, a pointer to one of its functions or variables; false,
// and why in *failure, when it is not there.
template <typename Pointer>
bool FindSymbol(void* library, const char* name, Pointer* slot, std::string* failure) {
  void* address = FindInSharedLibrary(library, name, failure);
  if (address == nullptr) return false;
  *slot = reinterpret_cast<Pointer>(address);
  return true;
}
