/*
 * Builds the program's menu objects from descriptions and ties each to Qt widgets. BuildMenuItem
 * recurses through a description, adding each item's action to the menu above it and recording
 * every item by name in the index. BuildMainMenu builds drop-downs with no parent menu, and
 * AttachMainMenu later puts their actions on a QMenuBar. BuildPopupMenu fills a QMenu of its own
 * instead. Each wrapper owns a Native record holding the Qt pointers that the accessors at the end
 * hand out.
 */
#include "Menus.h"

#include "QtMenuAccelerators.h"
#include "QtMenuNative.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>

// ---- TMenuItem
// -----------------------------------------------------------------------------------

TMenuItem::TMenuItem(std::unique_ptr<Native> native, MenuItems items)
    : MenuItemList(std::move(items)), native_(std::move(native)) {
  // Each time the action is triggered, Click runs on this item; the lambda captures this with no
  // separate context object.
  QObject::connect(native_->action, &QAction::triggered, [this] { Click(); });
}

TMenuItem::~TMenuItem() = default;

const std::string& TMenuItem::Name() const { return native_->name; }
// As the program set it: the letter the menu shows for it is not part of it.
std::string TMenuItem::Caption() const {
  const QAction* action = native_->action;
  // A separator gives kMenuSeparatorCaption rather than its action text, which BuildMenuItem
  // leaves empty.
  return action->isSeparator() ? std::string(kMenuSeparatorCaption)
                               : FromQt(ProgramCaption(action));
}
bool TMenuItem::Enabled() const { return native_->action->isEnabled(); }
void TMenuItem::SetEnabled(bool enabled) { native_->action->setEnabled(enabled); }

// ---- TMainMenu
// -------------------------------------------------------------------------------------

TMainMenu::TMainMenu(std::unique_ptr<Native> native, MenuItems dropDowns)
    : MenuItemList(std::move(dropDowns)), native_(std::move(native)) {}
TMainMenu::~TMainMenu() = default;

// ---- TPopupMenu
// ------------------------------------------------------------------------------------

TPopupMenu::TPopupMenu(std::unique_ptr<Native> native, MenuItems items)
    : MenuItemList(std::move(items)), native_(std::move(native)) {}
TPopupMenu::~TPopupMenu() = default;

void TPopupMenu::Popup(int x, int y) {
  // OnPopup runs before the menu opens, so its handlers can change items that are about to be
  // shown.
  OnPopup(this);
  native_->menu->popup(QPoint(x, y));
}

// ---- Building from a description
// -------------------------------------------------------------------

std::unique_ptr<TMenuItem> BuildMenuItem(const MenuItemDescription& description, QWidget* owner,
                                         QMenu* into, MenuItemIndex& index) {
  auto native = std::make_unique<TMenuItem::Native>();
  native->name = description.name;
  MenuItems items;
  // Three cases: a separator caption becomes a separator action, an item with no sub-items a plain
  // action, and anything else a QMenu whose menuAction stands for it.
  if (IsMenuSeparator(description.caption)) {
    native->action = new QAction(owner);  // no text: a style may draw a separator's text
    native->action->setSeparator(true);
  } else if (description.items.empty()) {
    native->action = new QAction(ToQt(description.caption), owner);
  } else {
    auto* dropDown = new QMenu(ToQt(description.caption), owner);
    dropDown->setObjectName(ToQt(description.name));
    native->menu = dropDown;
    native->action = dropDown->menuAction();
    for (const MenuItemDescription& sub : description.items)
      items.push_back(BuildMenuItem(sub, owner, dropDown, index));
  }
  native->action->setObjectName(ToQt(description.name));
  // into is null for main-menu drop-downs; AttachMainMenu adds their actions to the bar later.
  if (into != nullptr) into->addAction(native->action);
  auto item = std::make_unique<TMenuItem>(std::move(native), std::move(items));
  // Sub-items are indexed before their parent because the recursion runs first; a later item with
  // the same name replaces an earlier one.
  index[description.name] = item.get();
  return item;
}

std::unique_ptr<TMainMenu> BuildMainMenu(const std::string& name,
                                         const std::vector<MenuItemDescription>& dropDowns,
                                         QWidget* owner, MenuItemIndex& index,
                                         std::function<void()> build) {
  auto native = std::make_unique<TMainMenu::Native>();
  native->name = name;
  native->build = std::move(build);
  MenuItems items;
  for (const MenuItemDescription& dropDown : dropDowns)
    items.push_back(BuildMenuItem(dropDown, owner, nullptr, index));
  return std::make_unique<TMainMenu>(std::move(native), std::move(items));
}

void AttachMainMenu(TMainMenu& menu, QMenuBar* bar) {
  TMainMenu::Native& native = menu.native();
  native.bar = bar;
  bar->setObjectName(ToQt(native.name));
  // Drop-downs are added to the bar in their description order.
  for (int i = 0; i < menu.Count(); ++i) bar->addAction(menu.Items(i)->native().action);
}

std::unique_ptr<TPopupMenu> BuildPopupMenu(const PopupMenuDescription& description, QWidget* owner,
                                           MenuItemIndex& index) {
  auto native = std::make_unique<TPopupMenu::Native>();
  native->menu = new QMenu(owner);
  native->menu->setObjectName(ToQt(description.name));
  MenuItems items;
  for (const MenuItemDescription& item : description.items)
    items.push_back(BuildMenuItem(item, owner, native->menu, index));
  return std::make_unique<TPopupMenu>(std::move(native), std::move(items));
}

QMenuBar* NativeMenuBar(const TMainMenu& menu) {
  // The stored build function runs on every call; bar stays null until AttachMainMenu has set it.
  menu.native().build();
  return menu.native().bar;
}
QMenu* NativeMenu(const TPopupMenu& menu) { return menu.native().menu; }
QAction* NativeAction(const TMenuItem& item) { return item.native().action; }
