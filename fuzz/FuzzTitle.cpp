// The application title from an arbitrary executable path (bytes read as UTF-8).
#include "Application.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const QString path = QString::fromUtf8(reinterpret_cast<const char*>(data),
                                         static_cast<qsizetype>(size));
  const QString title = TApplication::DeriveTitle(path);
  // The file name only, cut before its first dot, its first character kept as it was.
  if (title.contains(QLatin1Char('/')) || title.contains(QLatin1Char('.'))) std::abort();
  const QString name = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
  if (!title.isEmpty() && (name.isEmpty() || title.front() != name.front())) std::abort();
  if (title.isEmpty() && !name.isEmpty() && name.front() != QLatin1Char('.')) std::abort();
  return 0;
}
