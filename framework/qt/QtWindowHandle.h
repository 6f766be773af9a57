// What stands behind a window handle here: the top-level widget, and the form it belongs to.
#pragma once

#include "NotifyIcon.h"
#include "WindowProcedure.h"

#include <QIcon>

class QWidget;
class TForm;

struct WindowHandle {
  QWidget* widget = nullptr;
  TForm* form = nullptr;
};

struct IconHandle {
  QIcon icon;
};
