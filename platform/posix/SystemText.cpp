#include "SystemText.h"

#include <climits>
#include <clocale>
#include <cwchar>
#include <cwctype>
#include <locale.h>

extern const char kFolderSeparators[] = "/";

// Lower case by the Unicode rules of the C.UTF-8 locale, whatever the process's own locale.
std::string ToLowerUtf8(const std::string& text) {
  static const locale_t utf8 = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", nullptr);
  if (utf8 == nullptr) return text;
  std::string lower;
  std::mbstate_t in{};
  std::size_t i = 0;
  while (i < text.size()) {
    wchar_t wide = 0;
    const locale_t previous = ::uselocale(utf8);
    const std::size_t used = std::mbrtowc(&wide, text.data() + i, text.size() - i, &in);
    if (used == static_cast<std::size_t>(-1) || used == static_cast<std::size_t>(-2) || used == 0) {
      ::uselocale(previous);
      lower += text[i++];  // not UTF-8 here: the byte as it is
      in = std::mbstate_t{};
      continue;
    }
    char bytes[MB_LEN_MAX];
    std::mbstate_t out{};
    const std::size_t made = std::wcrtomb(bytes, static_cast<wchar_t>(std::towlower(wide)), &out);
    ::uselocale(previous);
    if (made == static_cast<std::size_t>(-1)) lower.append(text, i, used);
    else lower.append(bytes, made);
    i += used;
  }
  return lower;
}
