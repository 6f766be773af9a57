// The taskbar's notification area, where the shell runs one; the program opens the icon's menu
// itself.
#include "NotifyIcon.h"

bool Shell_NotifyIconMenu(const NOTIFYICONDATA& /*data*/, TPopupMenu* /*menu*/) { return false; }

// The taskbar's window holds the notification area. Without a shell (a session that runs no
// taskbar) an icon cannot show.
NotificationArea CurrentNotificationArea() {
  return ::FindWindowA("Shell_TrayWnd", nullptr) != nullptr ? NotificationArea::Shell
                                                            : NotificationArea::None;
}
