/*
 * Records every message that reaches the window procedure installed before the unit's into one
 * shared list, which the lookup helpers search by message, wParam and lParam. It also provides a
 * form that notes each system command it sees and can refuse a minimise in its own handler. The
 * list is never cleared here.
 */
#include "RecordingWindow.h"

#include "mirel_tasktools.h"

#include <algorithm>

namespace tray_test {

std::vector<RecordedMessage> recorded;

LRESULT RecordingWndProc(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  // The message is recorded before anything else, so messages answered here still appear in the
  // list.
  recorded.push_back({msg, wParam, lParam});
  // The icon's callback is answered with 1000 plus the mouse event, so a test can tell this
  // procedure's result from any other.
  if (msg == WM_TASKICON) return 1000 + lParam;
  return CallWindowProc(&FrameworkWndProc, hWnd, msg, wParam, lParam);
}

bool Recorded(UINT msg, WPARAM wParam, LPARAM lParam) {
  return std::any_of(recorded.begin(), recorded.end(), [&](const RecordedMessage& m) {
    return m.msg == msg && m.wParam == wParam && m.lParam == lParam;
  });
}

int RecordedCount(UINT msg, WPARAM wParam) {
  return static_cast<int>(
      std::count_if(recorded.begin(), recorded.end(),
                    [&](const RecordedMessage& m) { return m.msg == msg && m.wParam == wParam; }));
}

int RecordedCount(UINT msg) {
  return static_cast<int>(std::count_if(recorded.begin(), recorded.end(),
                                        [&](const RecordedMessage& m) { return m.msg == msg; }));
}

SysCommandForm::SysCommandForm(const FormDescription& description, bool handles)
    : TForm(description), handlesSysCommand(handles) {}

void SysCommandForm::WMSysCommand(TMessage& Message) {
  sysCommands.push_back(Message.WParam);
  // Returning without calling the default handler is the refusal. Any other command, or every
  // command when handlesSysCommand is false, has already been noted and is passed on.
  if (handlesSysCommand && Message.WParam == SC_MINIMIZE) return;
  DefaultHandler(Message);
}

}  // namespace tray_test
