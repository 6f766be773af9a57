// Arbitrary bytes as the server list file: the split into lines, the pairing into entries and
// the trimming of an address must never fault, and must keep to what they promise.
#include "ServerList.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace {

void Require(bool condition) {
  if (!condition) std::abort();
}

bool IsControlOrBlank(char c) { return static_cast<unsigned char>(c) <= 32; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::string_view used = text.substr(0, text.find('\0'));  // a zero byte ends the text
  const std::vector<std::string> lines = SplitLines(text);

  // Lines hold no breaks and no zero byte, come in order out of the used text, and there are
  // no more of them than breaks + 1.
  std::size_t breaks = 0;
  for (std::size_t i = 0; i < used.size(); ++i)
    if (used[i] == '\n' || (used[i] == '\r' && (i + 1 == used.size() || used[i + 1] != '\n')))
      ++breaks;
  Require(lines.size() <= breaks + 1);
  std::size_t from = 0;
  for (const std::string& line : lines) {
    Require(line.find_first_of(std::string_view("\r\n\0", 3)) == std::string::npos);
    const std::size_t at = used.find(line, from);
    Require(at != std::string_view::npos);
    from = at + line.size();
  }

  const std::vector<ServerEntry> entries = PairServerLines(lines);
  Require(entries.size() == lines.size() / 2);
  for (std::size_t i = 0; i < entries.size(); ++i) {
    Require(entries[i].name == lines[2 * i] && entries[i].address == lines[2 * i + 1]);
    const std::string address = TrimControlChars(entries[i].address);
    Require(address.empty() ||
            (!IsControlOrBlank(address.front()) && !IsControlOrBlank(address.back())));
    Require(entries[i].address.find(address) != std::string::npos);
  }

  // The window's rows over the file's bytes are the same pairs.
  const ServerList rows{std::string(text)};
  Require(rows.size() == entries.size());
  for (std::size_t i = 0; i < rows.size(); ++i)
    Require(rows[i].name == entries[i].name && rows[i].address == entries[i].address);
  return 0;
}
