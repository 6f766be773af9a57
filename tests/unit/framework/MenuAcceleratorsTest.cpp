// Which letter each item of a menu gets: the program's menus as they are, and the cases where a
// choice has to be made (letters taken, literal ampersands, nothing to give).
#include "MenuAccelerators.h"

#include <gtest/gtest.h>

#include <cctype>
#include <ostream>
#include <set>
#include <string>
#include <vector>

namespace {

struct MenuCase {
  const char* name;
  std::vector<std::string> captions;
  std::vector<std::string> shown;
  std::string letters;  // each item's accelerator, folded to lower case; ' ' for none
};

const MenuCase kMenus[] = {
    {"MenuBar", {"Main menu"}, {"&Main menu"}, "m"},
    {"MainMenuDropDown",
     {"&Synchronize it !", "-", "Exit"},
     {"&Synchronize it !", "-", "&Exit"},
     "s e"},
    {"IconMenu",
     {"Open", "Synchronize !", "-", "Exit"},
     {"&Open", "&Synchronize !", "-", "&Exit"},
     "os e"},
    // Both first letters are taken ("a" without regard to case), so the next free letter of the
    // caption, in order, is given.
    {"FirstLettersTaken", {"&Save", "&as", "Save As"}, {"&Save", "&as", "Sa&ve As"}, "sav"},
    // "&&" shows one ampersand and marks nothing: such a caption still gets a letter, and a
    // letter right after the pair is marked after it.
    {"LiteralAmpersands",
     {"Fish && Chips", "&&Chips", "Save && E&xit"},
     {"&Fish && Chips", "&&&Chips", "Save && E&xit"},
     "fcx"},
    // Only ASCII letters and digits are given.
    {"NoUsableLetter",
     {"?!", "\xE2\x86\x92 \xE2\x80\xA6", "", "\xC3\x9Cn"},
     {"?!", "\xE2\x86\x92 \xE2\x80\xA6", "", "\xC3\x9C&n"},
     "   n"},
    {"SameFirstLetter", {"Edit", "exit", "Erase"}, {"&Edit", "e&xit", "E&rase"}, "exr"},
    // The program's letter is taken before any is given, wherever its item stands.
    {"MarkedLetterFurtherDown", {"Exit", "&Edit"}, {"E&xit", "&Edit"}, "xe"},
    {"NothingFree", {"&A", "&b", "Ab", "ba"}, {"&A", "&b", "Ab", "ba"}, "ab  "},
    {"Digits", {"1 second", "10 seconds"}, {"&1 second", "10 &seconds"}, "1s"},
    {"SeparatorsOnly", {"-", "-"}, {"-", "-"}, "  "},
};

void PrintTo(const MenuCase& c, std::ostream* os) { *os << c.name; }

class MenuAcceleratorsTest : public testing::TestWithParam<MenuCase> {};

TEST_P(MenuAcceleratorsTest, EachItemGetsItsLetter) {
  const MenuCase& menu = GetParam();
  ASSERT_EQ(menu.captions.size(), menu.letters.size());
  const std::vector<std::string> shown = WithAutomaticAccelerators(menu.captions);
  EXPECT_EQ(shown, menu.shown);
  ASSERT_EQ(shown.size(), menu.captions.size());
  for (std::size_t i = 0; i < shown.size(); ++i) {
    const std::optional<char> letter = MarkedAccelerator(shown[i]);
    const char folded =
        letter ? static_cast<char>(std::tolower(static_cast<unsigned char>(*letter))) : ' ';
    EXPECT_EQ(folded, menu.letters[i]) << "item " << i << ", " << shown[i];
  }
}

TEST_P(MenuAcceleratorsTest, NoTwoItemsShareALetter) {
  const std::vector<std::string> shown = WithAutomaticAccelerators(GetParam().captions);
  std::set<char> seen;
  for (const std::string& caption : shown) {
    if (const std::optional<char> letter = MarkedAccelerator(caption)) {
      const char folded = static_cast<char>(std::tolower(static_cast<unsigned char>(*letter)));
      EXPECT_TRUE(seen.insert(folded).second) << "letter " << folded << " twice, in " << caption;
    }
  }
}

// Given twice, the rule gives the same letters: what the menus show can be lettered again each
// time they open without drifting.
TEST_P(MenuAcceleratorsTest, LetteringTheShownCaptionsChangesNothing) {
  const std::vector<std::string> shown = WithAutomaticAccelerators(GetParam().captions);
  EXPECT_EQ(WithAutomaticAccelerators(shown), shown);
}

INSTANTIATE_TEST_SUITE_P(Menus, MenuAcceleratorsTest, testing::ValuesIn(kMenus),
                         [](const testing::TestParamInfo<MenuCase>& info) {
                           return std::string(info.param.name);
                         });

struct MarkCase {
  const char* caption;
  std::optional<char> letter;
};

TEST(MarkedAcceleratorTest, FirstAmpersandNotHalfOfAPair) {
  const MarkCase cases[] = {
      {"&Synchronize it !", 'S'},
      {"Exit", std::nullopt},
      {"&&", std::nullopt},
      {"Save &", std::nullopt},
      {"&&&x", 'x'},
      {"Save && E&xit", 'x'},
      {"&a &b", 'a'},
      {"", std::nullopt},
  };
  for (const MarkCase& c : cases) EXPECT_EQ(MarkedAccelerator(c.caption), c.letter) << c.caption;
}

}  // namespace
