#include "MenuAccelerators.h"

#include <cstddef>
#include <set>

namespace {

bool CanBeGiven(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Letters are taken without regard to case: "Exit" and "&edit" want the same key.
char Folded(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Where the caption's first mark stands: the "&" that is not half of a literal "&&" and has a
// character after it. A lone "&" at the very end marks nothing, as in the framework.
std::optional<std::size_t> MarkPosition(const std::string& caption) {
  for (std::size_t i = 0; i + 1 < caption.size(); ++i) {
    if (caption[i] != '&') continue;
    if (caption[i + 1] != '&') return i;
    ++i;  // "&&": skip its second half
  }
  return std::nullopt;
}

// The positions in the caption of the letters it may be given, best first: the first letter
// of each word (words are separated by blanks), then every other letter, each group in order.
std::vector<std::size_t> CandidatePositions(const std::string& caption) {
  std::vector<std::size_t> first, rest;
  bool wordHasLetter = false;
  for (std::size_t i = 0; i < caption.size(); ++i) {
    if (IsBlank(caption[i])) {
      wordHasLetter = false;
      continue;
    }
    if (!CanBeGiven(caption[i])) continue;
    (wordHasLetter ? rest : first).push_back(i);
    wordHasLetter = true;
  }
  first.insert(first.end(), rest.begin(), rest.end());
  return first;
}

}  // namespace

std::optional<char> MarkedAccelerator(const std::string& caption) {
  const std::optional<std::size_t> mark = MarkPosition(caption);
  if (!mark) return std::nullopt;
  return caption[*mark + 1];
}

std::vector<std::string> WithAutomaticAccelerators(const std::vector<std::string>& captions) {
  std::vector<std::string> shown = captions;
  // The program's own letters first, wherever their items stand: an item given a letter must
  // never take the one the program chose for another.
  std::set<char> taken;
  for (const std::string& caption : captions) {
    if (IsMenuSeparator(caption)) continue;
    if (const std::optional<char> marked = MarkedAccelerator(caption))
      taken.insert(Folded(*marked));
  }
  for (std::string& caption : shown) {
    if (IsMenuSeparator(caption) || MarkPosition(caption)) continue;
    for (const std::size_t at : CandidatePositions(caption)) {
      if (taken.insert(Folded(caption[at])).second) {
        caption.insert(at, 1, '&');
        break;
      }
    }
  }
  return shown;
}
