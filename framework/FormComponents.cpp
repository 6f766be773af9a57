/*
 * Answers a status bar's panel texts and a form's by-name lookups from the FormComponents its
 * backend keeps. Each lookup gives null for a name the form lacks; panel positions go through
 * CheckedListIndex first, so a bad index raises EListError before the vector is touched.
 */
#include "FormComponents.h"

#include "ListIndex.h"

int TStatusBar::PanelCount() const { return static_cast<int>(texts_.size()); }

std::string TStatusBar::PanelText(int index) const {
  return texts_[CheckedListIndex(index, PanelCount())];
}

void TStatusBar::SetPanelText(int index, const std::string& text) {
  const std::size_t i = CheckedListIndex(index, PanelCount());
  // An unchanged text returns before ShowPanelText, so nothing is repainted.
  if (texts_[i] == text) return;
  texts_[i] = text;
  ShowPanelText(i);
}

namespace {

template <typename Map>
auto* Lookup(const Map& map, const std::string& name) {
  const auto found = map.find(name);
  return found == map.end() ? nullptr : found->second.get();
}

}  // namespace

TMainMenu* TForm::MainMenu() const { return ComponentsOf(*this).mainMenu.get(); }
TPopupMenu* TForm::PopupMenu(const std::string& name) const {
  return Lookup(ComponentsOf(*this).popupMenus, name);
}
// Items are raw pointers owned by the menus, so Lookup's get() does not fit here.
TMenuItem* TForm::MenuItem(const std::string& name) const {
  const MenuItemIndex& items = ComponentsOf(*this).items;
  const auto found = items.find(name);
  return found == items.end() ? nullptr : found->second;
}
TListView* TForm::ListView(const std::string& name) const {
  return Lookup(ComponentsOf(*this).listViews, name);
}
TStatusBar* TForm::StatusBar(const std::string& name) const {
  return Lookup(ComponentsOf(*this).statusBars, name);
}
TPanel* TForm::Panel(const std::string& name) const {
  return Lookup(ComponentsOf(*this).panels, name);
}
