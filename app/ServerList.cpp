/*
 * Parses the server list into rows of offsets into one owned copy of the file text, reads that
 * file only when its trust check passes, and trims addresses. The constructor walks ForEachLine
 * twice, first to count lines and then to pair them, so both passes split alike. Rows hold
 * positions rather than views, and operator[] builds views from text_ as it is now, so moving a
 * ServerList leaves its rows valid.
 */
#include "ServerList.h"

#include "Exceptions.h"
#include "RegularFile.h"

#include <filesystem>
#include <utility>

namespace {

constexpr char kCR = '\r';
constexpr char kLF = '\n';

bool IsLineEnd(char c) { return c == kCR || c == kLF || c == '\0'; }

[[noreturn]] void RaiseOpenError(const std::string& fileName, const std::string& why) {
  std::error_code ignored;
  // The error_code overload keeps a failed lookup from throwing; the message then shows an empty
  // path.
  const std::string fullPath = std::filesystem::absolute(fileName, ignored).string();
  throw EFOpenError("Cannot open file \"" + fullPath + "\". " + why);
}

// Why a list that others control is not read, in the form of a system's text: no full stop.
std::string DistrustText(FileTrust trust) {
  switch (trust) {
    case FileTrust::trusted: break;
    case FileTrust::ownedByAnother: return "It belongs to another user";
    case FileTrust::writableByOthers: return "Others may write to it";
    case FileTrust::folderOwnedByAnother:
      return "Its folder belongs to another user, who may replace it";
    case FileTrust::folderWritableByOthers:
      return "Others may replace it: its folder is writable by others";
  }
  return {};
}

// Calls line(at, length) for each line of text, split as ServerList.h says.
template <typename LineFunction>
void ForEachLine(std::string_view text, LineFunction line) {
  std::size_t pos = 0;
  // The walk stops at the end or at a zero byte, so nothing after a zero byte is split. A final
  // break leaves pos at the end, adding no empty line.
  while (pos < text.size() && text[pos] != '\0') {
    const std::size_t start = pos;
    while (pos < text.size() && !IsLineEnd(text[pos])) ++pos;
    line(start, pos - start);
    // CR then LF are consumed as one break. For "a\n\rb", the LF is consumed, the CR then ends an
    // empty line, and the lines are "a", "" and "b".
    if (pos < text.size() && text[pos] == kCR) ++pos;
    if (pos < text.size() && text[pos] == kLF) ++pos;
  }
}

}  // namespace

ServerList::ServerList(std::string text) : text_(std::move(text)) {
  // Counted first, so that the rows take what they need and no more.
  std::size_t lines = 0;
  ForEachLine(text_, [&](std::size_t, std::size_t) { ++lines; });
  // Two lines make one row, so five lines reserve two rows and the odd fifth, left as a name, is
  // dropped.
  rows_.reserve(lines / 2);
  Line name;
  bool haveName = false;
  ForEachLine(text_, [&](std::size_t at, std::size_t length) {
    if (haveName) rows_.emplace_back(name, Line{at, length});
    else name = Line{at, length};
    haveName = !haveName;
  });
}

ServerList::Row ServerList::operator[](std::size_t row) const {
  const auto& [name, address] = rows_[row];
  const std::string_view text = text_;
  return {text.substr(name.at, name.length), text.substr(address.at, address.length)};
}

std::string ReadServerListFile(const std::string& fileName) {
  FileContents file = ReadTrustedRegularFile(fileName);
  if (file.error != 0) RaiseOpenError(fileName, SystemErrorText(file.error));
  // Only FileTrust::trusted gets through; any other value raises, with DistrustText giving the
  // reason.
  if (file.trust != FileTrust::trusted) RaiseOpenError(fileName, DistrustText(file.trust));
  return std::move(file.bytes);
}

std::string TrimControlChars(std::string_view text) {
  // The unsigned comparison keeps bytes 128 and above, which may be negative as char, from
  // counting as control characters.
  const auto blankOrControl = [](char c) { return static_cast<unsigned char>(c) <= ' '; };
  std::size_t first = 0;
  std::size_t last = text.size();
  while (first < last && blankOrControl(text[first])) ++first;
  while (last > first && blankOrControl(text[last - 1])) --last;
  return std::string(text.substr(first, last - first));
}
