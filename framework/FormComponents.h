// What a form holds by name, the same on every platform: each backend builds the components into
// its side of the form, and the form's lookups (FormComponents.cpp) read them from there. Also the
// positional checks that menus and status bars share.
#pragma once

#include "Forms.h"
#include "Menus.h"

#include <cstddef>
#include <map>
#include <memory>
#include <string>

// Every menu item of a form, by name; the menus own them.
using MenuItemIndex = std::map<std::string, TMenuItem*>;

struct FormComponents {
  MenuItemIndex items;
  std::unique_ptr<TMainMenu> mainMenu;
  std::map<std::string, std::unique_ptr<TPopupMenu>> popupMenus;
  std::map<std::string, std::unique_ptr<TListView>> listViews;
  std::map<std::string, std::unique_ptr<TStatusBar>> statusBars;
  std::map<std::string, std::unique_ptr<TPanel>> panels;
};

// The form's components, where its backend keeps them.
FormComponents& ComponentsOf(const TForm& form);

// The position as an index into `count` entries; EListError "List index out of bounds (N)" for
// one that does not exist.
std::size_t CheckedListIndex(int index, int count);

// A menu's item at a position (the items are a vector of owned items).
template <typename Items>
TMenuItem* MenuItemAt(const Items& items, int index) {
  return items[CheckedListIndex(index, static_cast<int>(items.size()))].get();
}
