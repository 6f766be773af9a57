// Menu items, the menu bar and the pop-up menu, with handlers that can be saved and replaced
// (TNotifyEvent). A form builds them from its stored description (Forms.h) and owns them.
#pragma once

#include "NotifyEvent.h"

#include <memory>
#include <string>
#include <vector>

// An item whose caption is "-" is a separator line: it shows no text, is never chosen and takes
// no accelerator letter. Each backend draws it as its toolkit's own separator.
inline constexpr char kMenuSeparatorCaption[] = "-";
inline bool IsMenuSeparator(const std::string& caption) { return caption == kMenuSeparatorCaption; }

class TMenuItem;
using MenuItems = std::vector<std::unique_ptr<TMenuItem>>;

// A menu's items, in order, which it owns: a drop-down's, the menu bar's and a pop-up menu's.
class MenuItemList {
public:
  // Items raises EListError "List index out of bounds (N)" for a position that does not exist.
  int Count() const;
  TMenuItem* Items(int index) const;

protected:
  explicit MenuItemList(MenuItems items);
  ~MenuItemList();
  MenuItemList(const MenuItemList&) = delete;
  MenuItemList& operator=(const MenuItemList&) = delete;

private:
  MenuItems items_;
};

// A plain item has no items of its own; a drop-down has.
class TMenuItem : public TObject, public MenuItemList {
public:
  struct Native;  // the backend's side
  TMenuItem(std::unique_ptr<Native> native, MenuItems items);
  ~TMenuItem() override;
  TMenuItem(const TMenuItem&) = delete;
  TMenuItem& operator=(const TMenuItem&) = delete;

  const std::string& Name() const;
  std::string Caption() const;  // as stored, "&" included; kMenuSeparatorCaption for a separator
  bool Enabled() const;
  void SetEnabled(bool enabled);  // a disabled item cannot be chosen

  // Runs OnClick, as choosing the item does.
  void Click();
  TNotifyEvent OnClick;

  Native& native() const { return *native_; }

private:
  std::unique_ptr<Native> native_;
};

// The window's menu bar: its items are its drop-downs.
class TMainMenu : public TObject, public MenuItemList {
public:
  struct Native;
  TMainMenu(std::unique_ptr<Native> native, MenuItems dropDowns);
  ~TMainMenu() override;

  Native& native() const { return *native_; }

private:
  std::unique_ptr<Native> native_;
};

class TPopupMenu : public TObject, public MenuItemList {
public:
  struct Native;
  TPopupMenu(std::unique_ptr<Native> native, MenuItems items);
  ~TPopupMenu() override;

  // Runs OnPopup, then shows the menu at the screen point. An exception from OnPopup (EAbort,
  // say) leaves before anything is shown.
  void Popup(int x, int y);

  bool AutoPopup = true;
  TNotifyEvent OnPopup;

  Native& native() const { return *native_; }

private:
  std::unique_ptr<Native> native_;
};
