// The Qt side of menus, and how a form builds them from its description.
#pragma once

#include "FormComponents.h"
#include "Forms.h"
#include "Menus.h"
#include "QtNative.h"

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

struct TMenuItem::Native {
  std::string name;
  QAction* action = nullptr;  // owned by the form's window
  QMenu* menu = nullptr;      // a drop-down's own menu
};

struct TMainMenu::Native {
  std::string name;
  QMenuBar* bar = nullptr;  // the shown window's; made when the window is first shown
  std::function<void()> build;
};

struct TPopupMenu::Native {
  QMenu* menu = nullptr;
};

// Builds the items into `into` (null for the bar's drop-downs, which the bar takes), the actions
// and menus owned by `owner`; every item is entered in `index` under its name.
std::unique_ptr<TMenuItem> BuildMenuItem(const MenuItemDescription& description, QWidget* owner,
                                         QMenu* into, MenuItemIndex& index);
// The bar's drop-downs are made at once; the bar itself, the window's, is attached when the window
// is first shown. `build` makes the window's widgets.
std::unique_ptr<TMainMenu> BuildMainMenu(const std::string& name,
                                         const std::vector<MenuItemDescription>& dropDowns,
                                         QWidget* owner, MenuItemIndex& index,
                                         std::function<void()> build);
void AttachMainMenu(TMainMenu& menu, QMenuBar* bar);
std::unique_ptr<TPopupMenu> BuildPopupMenu(const PopupMenuDescription& description, QWidget* owner,
                                           MenuItemIndex& index);
