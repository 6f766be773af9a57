// What the tray tests of both backends put in front of the unit: the window procedure that was in
// place before the unit's, recording every message that reaches it, and a main window that may
// refuse a minimise in its own handler, as the program's window does. Framework headers alone.
#pragma once

#include "Forms.h"
#include "WindowProcedure.h"

#include <vector>

namespace tray_test {

// The procedure that was in place before the unit's: records every message, answers the icon's
// callback message with 1000 + the mouse event, and hands everything else to the framework.
struct RecordedMessage {
  UINT msg;
  WPARAM wParam;
  LPARAM lParam;
};
extern std::vector<RecordedMessage> recorded;
LRESULT RecordingWndProc(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam);
bool Recorded(UINT msg, WPARAM wParam, LPARAM lParam);
int RecordedCount(UINT msg, WPARAM wParam);
int RecordedCount(UINT msg);

// With handlesSysCommand the form's handler refuses a minimise and passes every other command
// to the default handler; without it, it passes them all. Every command it sees is noted.
class SysCommandForm : public TForm {
public:
  SysCommandForm(const FormDescription& description, bool handlesSysCommand);
  void WMSysCommand(TMessage& Message) override;

  bool handlesSysCommand;
  std::vector<WPARAM> sysCommands;
};

}  // namespace tray_test
