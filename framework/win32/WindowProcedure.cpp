// The procedure chain of a form's window. The system calls FormWindowEntry for every message;
// it runs the chain's head (TaskIconWndProc, say), whose last link is FrameworkWndProc, the
// framework's own: system commands to the form, menu commands to their items, the list view's
// texts from the form's rows, a close that hides the window and, for the main window, ends the
// program. An exception that leaves the chain is shown by the application's error display and
// goes no further: it must not unwind through the system's frames.
#include "WindowProcedure.h"

#include "Application.h"
#include "Win32Native.h"
#include "WindowsSupport.h"

#include <commctrl.h>

#include <algorithm>
#include <cstring>

namespace {

// The text of a list view's cell, asked for as the view shows it.
void GiveCellText(NMLVDISPINFOW& info) {
  LVITEMW& item = info.item;
  if ((item.mask & LVIF_TEXT) == 0 || item.pszText == nullptr || item.cchTextMax <= 0) return;
  const auto* n = reinterpret_cast<const TListView::Native*>(
      ::GetWindowLongPtrW(info.hdr.hwndFrom, GWLP_USERDATA));
  std::wstring text;
  if (n != nullptr && n->text && item.iItem >= 0 && item.iItem < n->rows)
    text = win32::Utf16(n->text(item.iItem, item.iSubItem));
  const std::size_t length = std::min(text.size(), static_cast<std::size_t>(item.cchTextMax - 1));
  std::wmemcpy(item.pszText, text.data(), length);
  item.pszText[length] = L'\0';
}

void CloseForm(const TForm::Native& n) {
  ::ShowWindow(n.window, SW_HIDE);
  if (Application != nullptr && Application->MainForm() == n.form) Application->Terminate();
}

}  // namespace

TForm::Native* FormNativeOf(HWND window) {
  char className[sizeof kFormClassName + 1] = {};
  if (window == nullptr || ::GetClassNameA(window, className, sizeof className) == 0 ||
      std::strcmp(className, kFormClassName) != 0)
    return nullptr;
  return reinterpret_cast<TForm::Native*>(::GetWindowLongPtrA(window, GWLP_USERDATA));
}

LRESULT CALLBACK FormWindowEntry(HWND window, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_NCCREATE) {
    auto* n = static_cast<TForm::Native*>(reinterpret_cast<CREATESTRUCTA*>(lParam)->lpCreateParams);
    n->window = window;
    ::SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(n));
  }
  const TForm::Native* n = FormNativeOf(window);
  if (n == nullptr) return ::DefWindowProcA(window, msg, wParam, lParam);
  try {
    return n->procedure(window, msg, wParam, lParam);
  } catch (const std::exception& error) {
    if (Application != nullptr) Application->ShowException(error);
  }
  return 0;
}

LRESULT FrameworkWndProc(HWND window, UINT msg, WPARAM wParam, LPARAM lParam) {
  const TForm::Native* n = FormNativeOf(window);
  if (n == nullptr) return DefWindowProc(window, msg, wParam, lParam);
  switch (msg) {
    case WM_SYSCOMMAND: {
      TMessage message{msg, wParam, lParam, 0};
      n->form->WMSysCommand(message);
      return message.Result;
    }
    case WM_COMMAND:
      if (lParam == 0 && HIWORD(wParam) == 0) {  // a menu's, not a control's or an accelerator's
        if (TMenuItem* item = MenuItemOfCommand(LOWORD(wParam))) item->Click();
        return 0;
      }
      break;
    case WM_NOTIFYFORMAT:  // the controls speak UTF-16 to the form
      return NFR_UNICODE;
    case WM_NOTIFY: {
      auto* header = reinterpret_cast<NMHDR*>(lParam);
      if (header->code == LVN_GETDISPINFOW) GiveCellText(*reinterpret_cast<NMLVDISPINFOW*>(lParam));
      return 0;
    }
    case WM_CLOSE: CloseForm(*n); return 0;
    case WM_SETTINGCHANGE:
      if (lParam != 0 && ::lstrcmpiA(reinterpret_cast<LPCSTR>(lParam), "intl") == 0)
        n->form->RegionalSettingsChanged();
      break;
    default: break;
  }
  return DefWindowProc(window, msg, wParam, lParam);
}

WNDPROC SetWindowLong(HWND window, int index, WNDPROC procedure) {
  TForm::Native* n = FormNativeOf(window);
  if (index != GWL_WNDPROC || n == nullptr) return nullptr;
  const WNDPROC previous = n->procedure;
  n->procedure = procedure;
  return previous;
}
