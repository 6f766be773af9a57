// The taskbar's notification area is always there, and the program opens the icon's menu itself.
#include "NotifyIcon.h"

bool Shell_NotifyIconMenu(const NOTIFYICONDATA& /*data*/, TPopupMenu* /*menu*/) { return false; }

NotificationArea CurrentNotificationArea() { return NotificationArea::Shell; }
