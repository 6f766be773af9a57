#include "SharedLibrary.h"

#include <dlfcn.h>

void* OpenSharedLibrary(const char* file, std::string* failure) {
  // Never closed (SharedLibrary.h); its own symbols are kept from those of other libraries.
  void* library = ::dlopen(file, RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    const char* why = ::dlerror();
    *failure = why != nullptr ? why : std::string(file) + ": cannot be loaded";
  }
  return library;
}

void* FindInSharedLibrary(void* library, const char* name, std::string* failure) {
  ::dlerror();
  void* address = ::dlsym(library, name);
  if (address == nullptr) {
    const char* why = ::dlerror();
    *failure = why != nullptr ? why : std::string(name) + ": not found";
  }
  return address;
}
