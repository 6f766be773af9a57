/*
 * Wraps Qt actions and menus so that choosing an item or opening a menu runs a replaceable
 * TNotifyEvent handler. Each pop-up makes one item per top-level action when it is built, parented
 * to itself; actions added later get no item.
 */
#include "Menus.h"

#include "Exceptions.h"
#include "qt/QtMenuAccelerators.h"

#include <QAction>
#include <QMenu>

TMenuItem::TMenuItem(QAction* action, QObject* owner) : QObject(owner), action_(action) {
  // Choosing the action on screen and calling Click both end in OnClick.
  connect(action_, &QAction::triggered, this, &TMenuItem::Click);
}

// A separator line is the item whose caption is "-".
QString TMenuItem::Caption() const {
  return action_->isSeparator() ? QStringLiteral("-") : ProgramCaption(action_);
}
bool TMenuItem::Enabled() const { return action_->isEnabled(); }
void TMenuItem::SetEnabled(bool enabled) { action_->setEnabled(enabled); }

void TMenuItem::Click() { OnClick(this); }

TPopupMenu::TPopupMenu(QMenu* menu, QObject* owner) : QObject(owner), menu_(menu) {
  for (QAction* action : menu_->actions()) items_.push_back(new TMenuItem(action, this));
}

TMenuItem* TPopupMenu::Items(int index) const {
  if (index < 0 || index >= Count())
    throw EListError("List index out of bounds (" + std::to_string(index) + ")");
  return items_[static_cast<std::size_t>(index)];
}

void TPopupMenu::Popup(int x, int y) {
  // The handler runs first, so it can enable or disable items before they are seen.
  OnPopup(this);
  menu_->popup(QPoint(x, y));
}
