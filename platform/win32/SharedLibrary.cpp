#include "SharedLibrary.h"

#include <windows.h>

void* OpenSharedLibrary(const char* file, std::string* failure) {
  // From the system's folder only: a library of the same name beside the program, or in the
  // current folder, is never taken. Never freed (SharedLibrary.h).
  const HMODULE library = ::LoadLibraryExA(file, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (library == nullptr)
    *failure =
        std::string(file) + ": cannot be loaded (error " + std::to_string(::GetLastError()) + ")";
  return library;
}

void* FindInSharedLibrary(void* library, const char* name, std::string* failure) {
  const FARPROC address = ::GetProcAddress(static_cast<HMODULE>(library), name);
  if (address == nullptr) {
    *failure = std::string(name) + ": not found (error " + std::to_string(::GetLastError()) + ")";
    return nullptr;
  }
  return reinterpret_cast<void*>(address);
}
