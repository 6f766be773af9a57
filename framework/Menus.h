// Menu items, the menu bar and the pop-up menu, with handlers that can be saved and replaced
// (TNotifyEvent). A form builds them from its stored description (Forms.h) and owns them.
#pragma once

#include "NotifyEvent.h"

#include <memory>
#include <string>
#include <vector>

class TMenuItem : public TObject {
public:
  struct Native;  // the backend's side
  explicit TMenuItem(std::unique_ptr<Native> native);
  ~TMenuItem() override;
  TMenuItem(const TMenuItem&) = delete;
  TMenuItem& operator=(const TMenuItem&) = delete;

  const std::string& Name() const;
  std::string Caption() const;  // as stored, "&" included; "-" for a separator line
  bool Enabled() const;
  void SetEnabled(bool enabled);  // a disabled item cannot be chosen

  // A drop-down's own items; none for a plain item. Items raises EListError "List index out of
  // bounds (N)" for a position that does not exist.
  int Count() const;
  TMenuItem* Items(int index) const;

  // Runs OnClick, as choosing the item does.
  void Click();
  TNotifyEvent OnClick;

  Native& native() const { return *native_; }

private:
  std::unique_ptr<Native> native_;
};

// The window's menu bar: its drop-downs, in order.
class TMainMenu : public TObject {
public:
  struct Native;
  explicit TMainMenu(std::unique_ptr<Native> native);
  ~TMainMenu() override;

  int Count() const;
  TMenuItem* Items(int index) const;

  Native& native() const { return *native_; }

private:
  std::unique_ptr<Native> native_;
};

class TPopupMenu : public TObject {
public:
  struct Native;
  explicit TPopupMenu(std::unique_ptr<Native> native);
  ~TPopupMenu() override;

  int Count() const;
  // Raises EListError "List index out of bounds (N)" for a position that does not exist.
  TMenuItem* Items(int index) const;

  // Runs OnPopup, then shows the menu at the screen point. An exception from OnPopup (EAbort,
  // say) leaves before anything is shown.
  void Popup(int x, int y);

  bool AutoPopup = true;
  TNotifyEvent OnPopup;

  Native& native() const { return *native_; }

private:
  std::unique_ptr<Native> native_;
};
