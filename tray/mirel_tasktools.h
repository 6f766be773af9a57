// The notification-area icon of the main window, and the hooks that give the program its tray
// behaviour: the window starts hidden, a double-click on the icon or "Open" in the icon's menu
// shows it, a minimise hides it, and "Exit" in the icon's menu closes it. When the shell starts
// again (Explorer after a crash or a restart, with an empty notification area) it announces
// itself with the registered message "TaskbarCreated", and the icon is added again from the
// same record.
//
// One installation per process, held in the unit-level state below, between InstallTaskIcon and
// RemoveTaskIcon. Everything runs on the GUI thread.
#pragma once

#include "NotifyEvent.h"
#include "NotifyIcon.h"
#include "WindowProcedure.h"

#include <cstdint>

class TForm;
class TPopupMenu;

// The icon's callback message.
inline constexpr UINT WM_TASKICON = WM_USER + 100;  // 1124

// What HookTaskMenu saved, and the object the three replacement handlers are bound to.
class TTaskIconMessageObject : public TObject {
public:
  TNotifyEvent SavedOnPopup;
  TNotifyEvent SavedOpenClick;
  TNotifyEvent SavedExitClick;
  std::int32_t ExitIndex = 0;
  std::int32_t OpenIndex = 0;
  TPopupMenu* TaskMenu = nullptr;  // not owned

  void SetTaskMenu(TPopupMenu* Value);
  void SetOpenIndex(std::int32_t Value);
  void SetExitIndex(std::int32_t Value);

  // "Open": the saved handler, then show the main window as a double-click on the icon does.
  void TaskOpenClick(TObject* Sender);
  // "Exit": the saved handler, then close the main window.
  void TaskExitClick(TObject* Sender);
  // Before the menu shows: raise EAbort while the application is terminating; enable "Open"
  // exactly while the main window is hidden; then the saved handler.
  void TaskMenuPopup(TObject* Sender);
};

// Called as the first step of the main window's creation, with the window, its icon menu and the
// positions of "Open" and "Exit" in that menu.
void InstallTaskIcon(TForm* form, TPopupMenu* menu, std::int32_t openIndex, std::int32_t exitIndex);
// The whole of the main window's destruction handler. Raises "Task icon already destroyed !"
// when there is no icon.
void RemoveTaskIcon();
// Raises "Task icon already exists !" when the icon has been added already.
void AddTaskIcon(TForm* form);
void HookTaskMenu(TTaskIconMessageObject* object, TPopupMenu* menu, std::int32_t openIndex,
                  std::int32_t exitIndex);
void UnhookTaskMenu(TTaskIconMessageObject* object);
// The main window's procedure while the unit is installed: acts on a minimise, on the icon's
// mouse events and on "TaskbarCreated" while the icon is added, then always passes the message
// on to PrevWndProc and returns its result.
LRESULT TaskIconWndProc(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam);

// Unit-level state: empty, zero or false until InstallTaskIcon.
extern TForm* TaskMainForm;  // not owned
extern WNDPROC PrevWndProc;
extern TTaskIconMessageObject* TaskIconMessage;  // owned
extern NOTIFYICONDATA TaskIconData;
extern bool TaskIconAdded;
