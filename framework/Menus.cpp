// What menus do the same way on every platform: their items, and choosing one.
#include "Menus.h"

#include "ListIndex.h"

MenuItemList::MenuItemList(MenuItems items) : items_(std::move(items)) {}
MenuItemList::~MenuItemList() = default;

int MenuItemList::Count() const { return static_cast<int>(items_.size()); }

TMenuItem* MenuItemList::Items(int index) const {
  return items_[CheckedListIndex(index, Count())].get();
}

void TMenuItem::Click() { OnClick(this); }
