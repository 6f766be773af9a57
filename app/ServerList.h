// The server list file, ntpservlist.ini: pairs of lines, a display name and then an address.
// The file is taken as bytes; nothing here knows about character sets or byte-order marks.
#pragma once

#include <string>
#include <string_view>
#include <vector>

inline constexpr char kServerListFileName[] = "ntpservlist.ini";

// The rows of a list file. The text is split into lines: a line ends at CR, LF or CR LF (LF CR is
// two breaks); a single break at the very end adds no empty line; a zero byte ends the text.
// Lines 2i and 2i+1 become row i, its name and its address; an odd last line is ignored.
// The rows are kept as places in the file's own bytes: a row costs two offsets and two lengths,
// however long the list.
class ServerList {
public:
  struct Row {
    std::string_view name;     // shown unchanged, blanks included
    std::string_view address;  // shown unchanged; trimmed only when a run uses it
  };

  ServerList() = default;
  explicit ServerList(std::string text);

  std::size_t size() const { return rows_.size(); }
  bool empty() const { return rows_.empty(); }
  Row operator[](std::size_t row) const;

private:
  struct Line {
    std::size_t at = 0;
    std::size_t length = 0;
  };
  std::string text_;
  std::vector<std::pair<Line, Line>> rows_;
};

// The whole file as bytes. Raises EFOpenError "Cannot open file "<full path>". <system text>"
// when it cannot be opened or read; the path is expanded against the current directory. Only a
// regular file (or a link to one) is read; the others fail at once: a folder with "Is a
// directory", a FIFO or a device with "Operation not supported", a socket's file with the
// error of its opening, "No such device or address". A list that someone besides the user and
// the system controls is not read either (RegularFile.h says when), since its servers set the
// clock: the text then says why, "It belongs to another user", "Others may write to it", "Its
// folder belongs to another user, who may replace it" or "Others may replace it: its folder is
// writable by others".
std::string ReadServerListFile(const std::string& fileName);

// Removes leading and trailing characters of code 32 or below (blanks, tabs, line breaks, other
// control characters); bytes of 128 and above are kept.
std::string TrimControlChars(std::string_view text);
