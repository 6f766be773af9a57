// The application title from an arbitrary executable path (bytes read as UTF-8).
#include "ApplicationTitle.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string path(reinterpret_cast<const char*>(data), size);
  const std::string title = DeriveApplicationTitle(path);
  // The file name only, cut before its first dot, its first byte kept as it was.
  if (title.find('/') != std::string::npos || title.find('.') != std::string::npos) std::abort();
  const std::string name =
      path.substr(path.rfind('/') == std::string::npos ? 0 : path.rfind('/') + 1);
  if (!title.empty() && (name.empty() || title.front() != name.front())) std::abort();
  if (title.empty() && !name.empty() && name.front() != '.') std::abort();
  return 0;
}
