#include "ServerList.h"

#include "Exceptions.h"
#include "RegularFile.h"

#include <filesystem>
#include <utility>

namespace {

constexpr char kCR = '\r';
constexpr char kLF = '\n';

bool IsLineEnd(char c) { return c == kCR || c == kLF || c == '\0'; }

[[noreturn]] void RaiseOpenError(const std::string& fileName, int errnum) {
  std::error_code ignored;
  const std::string fullPath = std::filesystem::absolute(fileName, ignored).string();
  throw EFOpenError("Cannot open file \"" + fullPath + "\". " + SystemErrorText(errnum));
}

}  // namespace

std::vector<std::string> SplitLines(std::string_view text) {
  std::vector<std::string> lines;
  std::size_t pos = 0;
  while (pos < text.size() && text[pos] != '\0') {
    const std::size_t start = pos;
    while (pos < text.size() && !IsLineEnd(text[pos])) ++pos;
    lines.emplace_back(text.substr(start, pos - start));
    if (pos < text.size() && text[pos] == kCR) ++pos;
    if (pos < text.size() && text[pos] == kLF) ++pos;
  }
  return lines;
}

std::vector<ServerEntry> PairServerLines(const std::vector<std::string>& lines) {
  std::vector<ServerEntry> entries;
  for (std::size_t i = 0; 2 * i + 1 < lines.size(); ++i)
    entries.push_back({lines[2 * i], lines[2 * i + 1]});
  return entries;
}

std::string ReadServerListFile(const std::string& fileName) {
  FileContents file = ReadRegularFile(fileName);
  if (file.error != 0) RaiseOpenError(fileName, file.error);
  return std::move(file.bytes);
}

std::string TrimControlChars(std::string_view text) {
  const auto blankOrControl = [](char c) { return static_cast<unsigned char>(c) <= ' '; };
  std::size_t first = 0;
  std::size_t last = text.size();
  while (first < last && blankOrControl(text[first])) ++first;
  while (last > first && blankOrControl(text[last - 1])) --last;
  return std::string(text.substr(first, last - first));
}
