#include "mirel_tasktools.h"

#include "Application.h"
#include "Exceptions.h"
#include "Forms.h"
#include "Menus.h"

#include <algorithm>
#include <cstring>
#include <string>

TForm* TaskMainForm = nullptr;
WNDPROC PrevWndProc = nullptr;
TTaskIconMessageObject* TaskIconMessage = nullptr;
NOTIFYICONDATA TaskIconData;
bool TaskIconAdded = false;

namespace {

constexpr UINT kTaskIconId = 1;

// What the shell broadcasts to every top-level window when its notification area starts empty;
// 0 where no number could be had, which matches no message.
UINT TaskbarCreatedMessage() {
  static const UINT message = RegisterWindowMessage("TaskbarCreated");
  return message;
}

// The record to the shell, and the menu to hosts that draw it themselves; false when the shell
// refused it (it holds an icon of this window and identifier already).
bool ShowTaskIconRecord() {
  if (!Shell_NotifyIcon(NIM_ADD, &TaskIconData)) return false;
  if (TaskIconMessage != nullptr) Shell_NotifyIconMenu(TaskIconData, TaskIconMessage->TaskMenu);
  return true;
}

// What a double-click on the icon and "Open" both do.
void ShowTaskMainForm() {
  TaskMainForm->Show();
  ShowWindow(TaskMainForm->Handle(), SW_SHOW);
  Application->BringToFront();
}

// The title into the record's tip: as much as fits before the terminating zero of the first
// form's tip, in whole UTF-8 characters.
template <std::size_t Size>
void CopyTip(const std::string& title, char (&tip)[Size]) {
  static_assert(Size >= NotifyIconTipSize);
  std::size_t length = std::min(title.size(), std::size_t{NotifyIconTipSize - 1});
  if (length < title.size())  // cut: step back to the start of the character that does not fit
    while (length > 0 && (static_cast<unsigned char>(title[length]) & 0xC0) == 0x80) --length;
  std::memset(tip, 0, sizeof tip);
  std::memcpy(tip, title.data(), length);
}

}  // namespace

void TTaskIconMessageObject::SetTaskMenu(TPopupMenu* Value) { TaskMenu = Value; }
void TTaskIconMessageObject::SetOpenIndex(std::int32_t Value) { OpenIndex = Value; }
void TTaskIconMessageObject::SetExitIndex(std::int32_t Value) { ExitIndex = Value; }

void TTaskIconMessageObject::TaskOpenClick(TObject* Sender) {
  if (SavedOpenClick) SavedOpenClick(Sender);
  ShowTaskMainForm();
}

void TTaskIconMessageObject::TaskExitClick(TObject* Sender) {
  if (SavedExitClick) SavedExitClick(Sender);
  TaskMainForm->Close();
}

void TTaskIconMessageObject::TaskMenuPopup(TObject* Sender) {
  if (Application->Terminated()) throw EAbort();  // no menu while the program ends
  TaskMenu->Items(OpenIndex)->SetEnabled(!IsWindowVisible(TaskMainForm->Handle()));
  if (SavedOnPopup) SavedOnPopup(Sender);
}

void InstallTaskIcon(TForm* form, TPopupMenu* menu, std::int32_t openIndex,
                     std::int32_t exitIndex) {
  TaskMainForm = form;
  // The window starts hidden, with only its icon; where there is no notification area at all it
  // starts shown instead, or the program could be neither seen nor ended.
  Application->SetShowMainForm(CurrentNotificationArea() == NotificationArea::None);
  PrevWndProc = SetWindowLong(TaskMainForm->Handle(), GWL_WNDPROC, &TaskIconWndProc);
  TaskIconMessage = new TTaskIconMessageObject;
  HookTaskMenu(TaskIconMessage, menu, openIndex, exitIndex);
  AddTaskIcon(form);
}

void HookTaskMenu(TTaskIconMessageObject* object, TPopupMenu* menu, std::int32_t openIndex,
                  std::int32_t exitIndex) {
  menu->AutoPopup = false;  // never restored
  object->SavedOnPopup = menu->OnPopup;
  menu->OnPopup = TNotifyEvent(object, &TTaskIconMessageObject::TaskMenuPopup);
  object->SavedOpenClick = menu->Items(openIndex)->OnClick;
  object->SavedExitClick = menu->Items(exitIndex)->OnClick;
  menu->Items(openIndex)->OnClick = TNotifyEvent(object, &TTaskIconMessageObject::TaskOpenClick);
  menu->Items(exitIndex)->OnClick = TNotifyEvent(object, &TTaskIconMessageObject::TaskExitClick);
  object->SetTaskMenu(menu);
  object->SetOpenIndex(openIndex);
  object->SetExitIndex(exitIndex);
}

void AddTaskIcon(TForm* form) {
  if (TaskIconAdded) throw Exception("Task icon already exists !");
  TaskIconData.cbSize = NOTIFYICONDATA_V1_SIZE;  // the first form: a 64-character tip
  TaskIconData.hWnd = form->Handle();
  TaskIconData.uID = kTaskIconId;
  TaskIconData.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
  TaskIconData.uCallbackMessage = WM_TASKICON;
  TaskIconData.hIcon = form->Icon();
  CopyTip(Application->Title(), TaskIconData.szTip);
  // Hosts that draw the icon's menu themselves get it, with "Open" kept right as they open it.
  ShowTaskIconRecord();
  TaskIconAdded = true;  // whatever the shell answered
}

LRESULT TaskIconWndProc(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_SYSCOMMAND && (wParam & 0xFFF0) == SC_MINIMIZE) {
    TaskMainForm->Hide();
    ShowWindow(TaskMainForm->Handle(), SW_HIDE);
  }
  if (msg == WM_TASKICON) {  // wParam, the icon's identifier, is not examined
    switch (lParam) {
      case WM_RBUTTONDOWN: {
        POINT cursor;
        GetCursorPos(&cursor);
        TaskIconMessage->TaskMenu->Popup(cursor.x, cursor.y);
        break;
      }
      case WM_LBUTTONDBLCLK: ShowTaskMainForm(); break;
      default: break;
    }
  }
  // The shell started again and holds no icon of ours: the same record again. Where the icon
  // is still there the shell refuses the second one, and one icon stays.
  if (msg == TaskbarCreatedMessage() && msg != 0 && TaskIconAdded) ShowTaskIconRecord();
  return CallWindowProc(PrevWndProc, hWnd, msg, wParam, lParam);
}

void UnhookTaskMenu(TTaskIconMessageObject* object) {
  TPopupMenu* menu = object->TaskMenu;
  menu->Items(object->OpenIndex)->OnClick = object->SavedOpenClick;
  menu->Items(object->ExitIndex)->OnClick = object->SavedExitClick;
  menu->OnPopup = object->SavedOnPopup;  // AutoPopup stays false
}

void RemoveTaskIcon() {
  if (!TaskIconAdded) throw Exception("Task icon already destroyed !");
  if (TaskIconMessage != nullptr) {
    SetWindowLong(TaskMainForm->Handle(), GWL_WNDPROC, PrevWndProc);
    UnhookTaskMenu(TaskIconMessage);
    TTaskIconMessageObject* object = TaskIconMessage;
    TaskIconMessage = nullptr;
    delete object;
  }
  TaskIconAdded = false;
  TaskIconData.uFlags = 0;
  Shell_NotifyIcon(NIM_DELETE, &TaskIconData);  // found by its window and identifier
}
