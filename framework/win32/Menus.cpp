// Menus over Win32 menus: each item knows its place in the menu that holds it; a plain item has a
// command number, by which the window's WM_COMMAND finds it. Every menu shows its items with the
// automatic accelerators.
#include "Menus.h"

#include "MenuAccelerators.h"
#include "Win32Native.h"
#include "WindowsSupport.h"

namespace {

// The plain items of every menu, by command. WM_COMMAND carries 16 bits of it; 0 is no command.
std::map<UINT, TMenuItem*>& Commands() {
  static std::map<UINT, TMenuItem*> commands;
  return commands;
}

UINT NewCommand() {
  static UINT last = 0;
  do last = last % 0xFFFF + 1;
  while (Commands().count(last) != 0);
  return last;
}

std::unique_ptr<TMenuItem> BuildMenuItem(const MenuItemDescription& d, const std::string& shown,
                                         HMENU into, UINT position, MenuItemIndex& index);

// One menu's items, in order, with the letters the menu shows for them.
MenuItems BuildItems(const std::vector<MenuItemDescription>& descriptions, HMENU into,
                     MenuItemIndex& index) {
  MenuItems items;
  std::vector<std::string> captions;
  for (const MenuItemDescription& d : descriptions) captions.push_back(d.caption);
  const std::vector<std::string> shown = WithAutomaticAccelerators(captions);
  for (std::size_t i = 0; i < descriptions.size(); ++i)
    items.push_back(BuildMenuItem(descriptions[i], shown[i], into, static_cast<UINT>(i), index));
  return items;
}

std::unique_ptr<TMenuItem> BuildMenuItem(const MenuItemDescription& d, const std::string& shown,
                                         HMENU into, UINT position, MenuItemIndex& index) {
  auto native = std::make_unique<TMenuItem::Native>();
  native->name = d.name;
  native->caption = d.caption;
  native->parent = into;
  native->position = position;
  const std::wstring text = win32::Utf16(shown);
  MenuItems items;
  if (IsMenuSeparator(d.caption)) {
    ::AppendMenuW(into, MF_SEPARATOR, 0, nullptr);  // a line, with no text
  } else if (d.items.empty()) {
    native->command = NewCommand();
    ::AppendMenuW(into, MF_STRING, native->command, text.c_str());
  } else {
    native->menu = ::CreatePopupMenu();
    ::AppendMenuW(into, MF_POPUP | MF_STRING, reinterpret_cast<UINT_PTR>(native->menu),
                  text.c_str());
    items = BuildItems(d.items, native->menu, index);
  }
  auto item = std::make_unique<TMenuItem>(std::move(native), std::move(items));
  if (item->native().command != 0) Commands()[item->native().command] = item.get();
  index[d.name] = item.get();
  return item;
}

}  // namespace

// ---- TMenuItem
// -----------------------------------------------------------------------------------

TMenuItem::TMenuItem(std::unique_ptr<Native> native, MenuItems items)
    : MenuItemList(std::move(items)), native_(std::move(native)) {}
TMenuItem::~TMenuItem() {
  if (native_->command != 0) Commands().erase(native_->command);
}

const std::string& TMenuItem::Name() const { return native_->name; }
// As the program set it: the letter the menu shows for it is not part of it.
std::string TMenuItem::Caption() const { return native_->caption; }

bool TMenuItem::Enabled() const {
  const UINT state = ::GetMenuState(native_->parent, native_->position, MF_BYPOSITION);
  return state != static_cast<UINT>(-1) && (state & (MF_GRAYED | MF_DISABLED)) == 0;
}

void TMenuItem::SetEnabled(bool enabled) {
  ::EnableMenuItem(native_->parent, native_->position,
                   MF_BYPOSITION | (enabled ? MF_ENABLED : MF_GRAYED));
}

TMenuItem* MenuItemOfCommand(UINT command) {
  const auto found = Commands().find(command);
  return found == Commands().end() ? nullptr : found->second;
}

// ---- TMainMenu
// -------------------------------------------------------------------------------------

TMainMenu::TMainMenu(std::unique_ptr<Native> native, MenuItems dropDowns)
    : MenuItemList(std::move(dropDowns)), native_(std::move(native)) {}
TMainMenu::~TMainMenu() = default;

std::unique_ptr<TMainMenu> BuildMainMenu(const std::vector<MenuItemDescription>& dropDowns,
                                         MenuItemIndex& index) {
  auto native = std::make_unique<TMainMenu::Native>();
  MenuItems items;
  if (!dropDowns.empty()) {
    native->bar = ::CreateMenu();
    items = BuildItems(dropDowns, native->bar, index);
  }
  return std::make_unique<TMainMenu>(std::move(native), std::move(items));
}

HMENU NativeMenuBar(const TMainMenu& menu) { return menu.native().bar; }

// ---- TPopupMenu
// ------------------------------------------------------------------------------------

TPopupMenu::TPopupMenu(std::unique_ptr<Native> native, MenuItems items)
    : MenuItemList(std::move(items)), native_(std::move(native)) {}
TPopupMenu::~TPopupMenu() = default;

void TPopupMenu::Popup(int x, int y) {
  OnPopup(this);
  HWND owner = native_->owner;
  // The menu's window must be the foreground one, or a click elsewhere would not close the menu;
  // the message after it lets the system finish with the menu before the next one opens.
  ::SetForegroundWindow(owner);
  ::TrackPopupMenuEx(native_->menu, TPM_LEFTALIGN | TPM_TOPALIGN | TPM_RIGHTBUTTON, x, y, owner,
                     nullptr);
  ::PostMessageA(owner, WM_NULL, 0, 0);
}

std::unique_ptr<TPopupMenu> BuildPopupMenu(const PopupMenuDescription& description, HWND owner,
                                           MenuItemIndex& index) {
  auto native = std::make_unique<TPopupMenu::Native>();
  native->menu = ::CreatePopupMenu();
  native->owner = owner;
  MenuItems items = BuildItems(description.items, native->menu, index);
  return std::make_unique<TPopupMenu>(std::move(native), std::move(items));
}

HMENU NativeMenu(const TPopupMenu& menu) { return menu.native().menu; }
