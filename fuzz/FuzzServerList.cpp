// Arbitrary bytes as the server list file: the rows (the split into lines, the pairing) and the
// trimming of an address must never fault, and must keep to what they promise.
#include "ServerList.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace {

void Require(bool condition) {
  if (!condition) std::abort();
}

bool IsControlOrBlank(char c) { return static_cast<unsigned char>(c) <= 32; }

// The lines a list's rows hold, in order: each row's name, then its address.
std::vector<std::string_view> LinesOf(const ServerList& list) {
  std::vector<std::string_view> lines;
  for (std::size_t i = 0; i < list.size(); ++i) {
    lines.push_back(list[i].name);
    lines.push_back(list[i].address);
  }
  return lines;
}

// Every line of text: the rows hold all but an odd last one, which the same text behind one empty
// line more has as its last address. The two lists must agree on every line they both hold.
std::vector<std::string_view> EveryLine(const ServerList& list, const ServerList& behind) {
  std::vector<std::string_view> lines = LinesOf(list);
  const std::vector<std::string_view> shifted = LinesOf(behind);
  Require(shifted.size() == lines.size() || shifted.size() == lines.size() + 2);
  Require(shifted.empty() || shifted.front().empty());
  for (std::size_t i = 1; i < shifted.size() && i <= lines.size(); ++i)
    Require(shifted[i] == lines[i - 1]);
  if (shifted.size() > lines.size()) lines.push_back(shifted.back());
  return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::string_view used = text.substr(0, text.find('\0'));  // a zero byte ends the text
  const ServerList rows{std::string(text)};
  const ServerList behind{"\n" + std::string(text)};
  const std::vector<std::string_view> lines = EveryLine(rows, behind);

  // Lines hold no breaks and no zero byte, come in order out of the used text, and there are
  // no more of them than breaks + 1.
  std::size_t breaks = 0;
  for (std::size_t i = 0; i < used.size(); ++i)
    if (used[i] == '\n' || (used[i] == '\r' && (i + 1 == used.size() || used[i + 1] != '\n')))
      ++breaks;
  Require(lines.size() <= breaks + 1);
  std::size_t from = 0;
  for (const std::string_view line : lines) {
    Require(line.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos);
    const std::size_t at = used.find(line, from);
    Require(at != std::string_view::npos);
    from = at + line.size();
  }

  Require(rows.size() == lines.size() / 2);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const std::string address = TrimControlChars(rows[i].address);
    Require(address.empty() ||
            (!IsControlOrBlank(address.front()) && !IsControlOrBlank(address.back())));
    Require(rows[i].address.find(address) != std::string_view::npos);
  }
  return 0;
}
