// Menu items and the pop-up menu, over QAction and QMenu, with handlers that can be saved and
// replaced (TNotifyEvent) instead of signal connections.
#pragma once

#include "NotifyEvent.h"

#include <QString>

#include <vector>

class QAction;
class QMenu;

class TMenuItem : public QObject {
  Q_OBJECT
public:
  // Wraps an action owned elsewhere (by the form built from its stored description).
  TMenuItem(QAction* action, QObject* owner);

  QAction* Action() const { return action_; }
  QString Caption() const;  // "-" for a separator line
  bool Enabled() const;
  void SetEnabled(bool enabled);

  // Runs OnClick, as choosing the item does.
  void Click();

  TNotifyEvent OnClick;

private:
  QAction* action_;
};

class TPopupMenu : public QObject {
  Q_OBJECT
public:
  // Wraps a menu owned elsewhere; its top-level actions become Items, in order.
  TPopupMenu(QMenu* menu, QObject* owner);

  QMenu* Menu() const { return menu_; }
  int Count() const { return static_cast<int>(items_.size()); }
  // Raises EListError "List index out of bounds (N)" for a position that does not exist.
  TMenuItem* Items(int index) const;

  // Runs OnPopup, then shows the menu at the screen point. An exception from OnPopup (EAbort,
  // say) leaves before anything is shown.
  void Popup(int x, int y);

  bool AutoPopup = true;
  TNotifyEvent OnPopup;

private:
  QMenu* menu_;
  std::vector<TMenuItem*> items_;
};
