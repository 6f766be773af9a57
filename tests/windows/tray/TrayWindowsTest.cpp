// The notification-area icon unit on a real Windows main window: the hooks it installs and
// removes, the icon record, what the icon's mouse events do, "Open" and "Exit", minimising, and
// the icon added again when the shell starts again ("TaskbarCreated"), seen in wine's own
// notification area.
// The cases both backends share are tests/unit/tray/TrayCases.h, and the recording procedure
// before the unit's is theirs too (RecordingWindow.h).
#include "RecordingWindow.h"
#include "TrayCases.h"
#include "Win32GuiTestSupport.h"

#include "Application.h"
#include "Exceptions.h"
#include "mirel_tasktools.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstring>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace tray_test {
namespace {

using gui_testing::MenuWatch;
using gui_testing::ProgramFormDescription;
using gui_testing::PumpMessages;

// The program's window; with handlesSysCommand it refuses a minimise in its own handler, as the
// program's window does.
class TestForm : public SysCommandForm {
public:
  explicit TestForm(bool handlesSysCommand)
      : SysCommandForm(ProgramFormDescription(), handlesSysCommand) {}
  TPopupMenu* Menu() const { return PopupMenu("pop_task"); }
  int Closes() const { return RecordedCount(WM_CLOSE); }
};

class TrayTest : public ::testing::Test {
protected:
  void SetUp() override { Make(true); }
  void TearDown() override {
    if (TaskIconAdded) RemoveTaskIcon();
    form.reset();
    TaskMainForm = nullptr;
    PrevWndProc = nullptr;
    TaskIconData = NOTIFYICONDATA{};
    Application->SetTitle("Vesperon");
  }
  void Make(bool handlesSysCommand) {
    form = std::make_unique<TestForm>(handlesSysCommand);
    SetWindowLong(form->Handle(), GWL_WNDPROC, &RecordingWndProc);
    recorded.clear();
    Application->SetTitle("Vesperon");
  }
  void Install() { InstallTaskIcon(form.get(), form->Menu(), 0, 3); }
  // Whether the shell holds the icon: only an existing icon can be modified.
  static bool ShellHasIcon() {
    NOTIFYICONDATAA probe{};
    probe.cbSize = NOTIFYICONDATA_V1_SIZE;
    probe.hWnd = TaskIconData.hWnd;
    probe.uID = 1;
    return Shell_NotifyIconA(NIM_MODIFY, &probe) != FALSE;
  }

  std::unique_ptr<TestForm> form;
};

// Handlers a menu may have had before the unit took them over.
class EarlierHandlers : public TObject {
public:
  void Note(TObject* sender) { senders.push_back(sender); }
  void SetOn(TPopupMenu* menu) {
    menu->OnPopup = TNotifyEvent(this, &EarlierHandlers::Note);
    for (int i : {0, 1, 3}) menu->Items(i)->OnClick = TNotifyEvent(this, &EarlierHandlers::Note);
  }
  std::vector<TObject*> senders;
};

// ---- Installing and removing ---------------------------------------------------------------

class HookTest : public TrayTest, public ::testing::WithParamInterface<bool> {};

TEST_P(HookTest, RemoveRestoresTheHandlersAndTheProcedureAndLeavesAutoPopupOff) {
  EarlierHandlers earlier;
  if (GetParam()) earlier.SetOn(form->Menu());
  TPopupMenu* menu = form->Menu();
  const TNotifyEvent popup = menu->OnPopup, open = menu->Items(0)->OnClick,
                     sync = menu->Items(1)->OnClick, exit = menu->Items(3)->OnClick;

  Install();
  EXPECT_FALSE(menu->AutoPopup);
  EXPECT_TRUE(menu->OnPopup ==
              TNotifyEvent(TaskIconMessage, &TTaskIconMessageObject::TaskMenuPopup));
  EXPECT_TRUE(menu->Items(0)->OnClick ==
              TNotifyEvent(TaskIconMessage, &TTaskIconMessageObject::TaskOpenClick));
  EXPECT_TRUE(menu->Items(3)->OnClick ==
              TNotifyEvent(TaskIconMessage, &TTaskIconMessageObject::TaskExitClick));
  EXPECT_TRUE(menu->Items(1)->OnClick == sync) << "only Open and Exit are hooked";
  EXPECT_EQ(PrevWndProc, &RecordingWndProc);
  EXPECT_TRUE(ShellHasIcon());

  RemoveTaskIcon();
  EXPECT_TRUE(menu->OnPopup == popup);
  EXPECT_TRUE(menu->Items(0)->OnClick == open);
  EXPECT_TRUE(menu->Items(3)->OnClick == exit);
  EXPECT_FALSE(menu->AutoPopup);
  EXPECT_EQ(SetWindowLong(form->Handle(), GWL_WNDPROC, &RecordingWndProc), &RecordingWndProc)
      << "the previous procedure is back in place";
  EXPECT_EQ(TaskIconMessage, nullptr);
  EXPECT_FALSE(ShellHasIcon());
}

INSTANTIATE_TEST_SUITE_P(EarlierHandlers, HookTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Set" : "None"; });

TEST_F(TrayTest, ASecondRemoveAndASecondAddRaise) {
  Install();
  try {
    AddTaskIcon(form.get());
    FAIL() << "no exception";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), kAlreadyExists);
  }
  RemoveTaskIcon();
  try {
    RemoveTaskIcon();
    FAIL() << "no exception";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), kAlreadyDestroyed);
  }
}

// ---- The icon ----------------------------------------------------------------------------------

TEST_F(TrayTest, TheRecordIsTheFirstFormNamingTheWindowItsIconAndTheTitle) {
  Install();
  EXPECT_EQ(TaskIconData.cbSize, offsetof(NOTIFYICONDATAA, szTip) + 64) << "the first form";
  ExpectInstalledRecord(TaskIconData, form->Handle());
  EXPECT_EQ(TaskIconData.hIcon, form->Icon());
  EXPECT_FALSE(Application->ShowMainForm()) << "the taskbar always has a notification area";
}

class TipTest : public TrayTest, public ::testing::WithParamInterface<TipCase> {};

TEST_P(TipTest, TheTipIsTheTitleCutTo63Characters) {
  const std::string title = TitleOfLength(GetParam().titleLength);
  Application->SetTitle(title);
  Install();
  EXPECT_EQ(std::string(TaskIconData.szTip), title.substr(0, GetParam().tipLength));
}

INSTANTIATE_TEST_SUITE_P(Lengths, TipTest, ::testing::ValuesIn(kTipCases));

// ---- Mouse events on the icon ----------------------------------------------------------------

class IconMessageTest : public TrayTest, public ::testing::WithParamInterface<MessageCase> {};

TEST_P(IconMessageTest, ActsOnlyOnARightPressAndADoubleClickAndAlwaysPassesOn) {
  const MessageCase& c = GetParam();
  Install();
  ::SetCursorPos(300, 200);
  MenuWatch menus;
  const LRESULT result = SendMessage(form->Handle(), WM_TASKICON, 1, c.mouse);
  EXPECT_EQ(result, 1000 + c.mouse) << "the previous procedure's result";
  EXPECT_EQ(menus.opened, c.opensMenu ? 1 : 0);
  if (c.opensMenu) {
    EXPECT_EQ(menus.where.left, 300) << "at the cursor";
    EXPECT_EQ(menus.where.top, 200);
  }
  EXPECT_EQ(form->Visible(), c.showsWindow);
}

INSTANTIATE_TEST_SUITE_P(MouseEvents, IconMessageTest, ::testing::ValuesIn(kIconMessageCases),
                         CaseName);

// ---- The icon's menu ---------------------------------------------------------------------------

TEST_F(TrayTest, OpenIsEnabledExactlyWhileTheWindowIsHidden) {
  Install();
  for (const bool shown : {false, true, false}) {
    if (shown) form->Show();
    else form->Hide();
    MenuWatch menus;
    SendMessage(form->Handle(), WM_TASKICON, 1, WM_RBUTTONDOWN);
    ASSERT_EQ(menus.opened, 1);
    ASSERT_EQ(menus.states.size(), 4u);
    EXPECT_EQ((menus.states[0] & MF_GRAYED) != 0, shown) << (shown ? "shown" : "hidden");
    EXPECT_EQ(menus.states[3] & MF_GRAYED, 0u) << "Exit is left alone";
  }
}

TEST_F(TrayTest, EarlierHandlersRunAndThenOpenShowsTheWindowAndExitClosesIt) {
  EarlierHandlers earlier;
  earlier.SetOn(form->Menu());
  Install();
  TMenuItem* open = form->Menu()->Items(0);
  TMenuItem* exit = form->Menu()->Items(3);
  open->Click();
  EXPECT_TRUE(form->Visible());
  EXPECT_EQ(form->Closes(), 0);
  exit->Click();
  EXPECT_EQ(form->Closes(), 1);
  EXPECT_FALSE(form->Visible());
  ASSERT_EQ(earlier.senders.size(), 2u);
  EXPECT_EQ(earlier.senders[0], open);
  EXPECT_EQ(earlier.senders[1], exit);
}

// ---- The shell starting again -------------------------------------------------------------------

// What the shell broadcasts when its notification area starts, by the name every program knows.
UINT TaskbarCreated() { return ::RegisterWindowMessageA("TaskbarCreated"); }

// Wine's notification area where the display has no tray of its own, as in this session: one
// window of explorer's, with a child window for each icon it holds, which hands the mouse
// events it gets to the icon's window as the icon's callback message.
std::vector<HWND> WineTrayIcons() {
  std::vector<HWND> icons;
  HWND tray = ::FindWindowA("__winex11_standalone_tray", nullptr);
  for (HWND icon = nullptr;
       tray != nullptr && (icon = ::FindWindowExA(tray, icon, "__winex11_tray_icon", nullptr));)
    icons.push_back(icon);
  return icons;
}

// Pumps this thread's messages until the condition holds, for 2 s at most.
bool PumpUntil(const std::function<bool()>& condition) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  while (!condition() && std::chrono::steady_clock::now() < end) PumpMessages(10);
  return condition();
}

// How the announcement reaches the main window: broadcast to every top-level window, as the
// shell sends it, or sent to the window alone.
enum class Announcement { Broadcast, ToTheWindow };

std::ostream& operator<<(std::ostream& os, Announcement a) {
  return os << (a == Announcement::Broadcast ? "Broadcast" : "ToTheWindow");
}

class ShellRestartTest : public TrayTest, public ::testing::WithParamInterface<Announcement> {
protected:
  void Announce() {
    if (GetParam() == Announcement::Broadcast)
      ::PostMessageA(HWND_BROADCAST, TaskbarCreated(), 0, 0);
    else ::SendMessageA(form->Handle(), TaskbarCreated(), 0, 0);
  }
};

TEST_P(ShellRestartTest, AnIconTheShellLostComesBackFromTheSameRecordAndItsRightPressOpensTheMenu) {
  Install();
  ASSERT_TRUE(PumpUntil([] { return ShellHasIcon(); }));
  const std::size_t icons = WineTrayIcons().size();
  ASSERT_GE(icons, 1u) << "wine's notification area holds the icon";
  const NOTIFYICONDATA record = TaskIconData;

  // A restarted shell starts with an empty notification area: this icon is gone from it.
  NOTIFYICONDATA lost = record;
  ASSERT_TRUE(Shell_NotifyIcon(NIM_DELETE, &lost));
  ASSERT_FALSE(ShellHasIcon());
  const std::vector<HWND> without = WineTrayIcons();
  ASSERT_EQ(without.size(), icons - 1);

  Announce();
  ASSERT_TRUE(PumpUntil([] { return ShellHasIcon(); })) << "added again";
  EXPECT_EQ(RecordedCount(TaskbarCreated()), 1) << "and passed on";
  EXPECT_TRUE(TaskIconAdded);
  EXPECT_EQ(std::memcmp(&TaskIconData, &record, sizeof record), 0) << "the one record, unchanged";
  ExpectInstalledRecord(TaskIconData, form->Handle());
  std::vector<HWND> with = WineTrayIcons();
  ASSERT_EQ(with.size(), icons);
  const auto added = std::find_if(with.begin(), with.end(), [&](HWND icon) {
    return std::find(without.begin(), without.end(), icon) == without.end();
  });
  ASSERT_NE(added, with.end());

  // A right press on the icon in the notification area, as the user's: the shell hands it on.
  MenuWatch menus;
  ::PostMessageA(*added, WM_RBUTTONDOWN, MK_RBUTTON, MAKELPARAM(8, 8));
  ::PostMessageA(*added, WM_RBUTTONUP, 0, MAKELPARAM(8, 8));
  EXPECT_TRUE(PumpUntil([&] { return menus.opened == 1; })) << "the icon's menu opened";
  EXPECT_TRUE(Recorded(WM_TASKICON, 1, WM_RBUTTONDOWN));
}

TEST_P(ShellRestartTest, AnIconTheShellStillHoldsStaysOne) {
  Install();
  ASSERT_TRUE(PumpUntil([] { return ShellHasIcon(); }));
  const std::size_t icons = WineTrayIcons().size();
  Announce();
  ASSERT_TRUE(PumpUntil([] { return RecordedCount(TaskbarCreated()) == 1; }));
  EXPECT_TRUE(ShellHasIcon());
  EXPECT_EQ(WineTrayIcons().size(), icons) << "no second icon";
  EXPECT_TRUE(TaskIconAdded);
}

TEST_P(ShellRestartTest, AfterRemoveTheIconStaysGone) {
  Install();
  RemoveTaskIcon();
  const std::size_t icons = WineTrayIcons().size();
  Announce();
  ASSERT_TRUE(PumpUntil([] { return RecordedCount(TaskbarCreated()) == 1; }));
  EXPECT_FALSE(ShellHasIcon());
  EXPECT_EQ(WineTrayIcons().size(), icons);
  EXPECT_FALSE(TaskIconAdded);
}

INSTANTIATE_TEST_SUITE_P(TaskbarCreated, ShellRestartTest,
                         ::testing::Values(Announcement::Broadcast, Announcement::ToTheWindow),
                         ::testing::PrintToStringParamName());

// ---- Minimising -------------------------------------------------------------------------------

class MinimiseTest : public TrayTest, public ::testing::WithParamInterface<bool> {};

TEST_P(MinimiseTest, AMinimiseIsPassedOnAndADoubleClickBringsTheWindowBackNormal) {
  const bool formRefuses = GetParam();
  Make(formRefuses);
  Install();
  form->Show();
  SendMessage(form->Handle(), WM_SYSCOMMAND, SC_MINIMIZE, 0);  // the title-bar button
  // Here a minimise is a request, carried out by the default procedure after the unit hid the
  // window: a form that leaves it to the system ends minimised on the taskbar, shown again.
  EXPECT_EQ(form->Visible(), !formRefuses);
  EXPECT_EQ(::IsIconic(form->Handle()) != FALSE, !formRefuses);
  EXPECT_EQ(RecordedCount(WM_SYSCOMMAND, SC_MINIMIZE), 1) << "passed on";

  SendMessage(form->Handle(), WM_TASKICON, 1, WM_LBUTTONDBLCLK);
  EXPECT_TRUE(form->Visible());
  EXPECT_FALSE(::IsIconic(form->Handle()));
}

INSTANTIATE_TEST_SUITE_P(FormHandler, MinimiseTest, ::testing::Bool(), [](const auto& info) {
  return info.param ? "RefusedByTheForm" : "LeftToTheSystem";
});

TEST_F(TrayTest, OtherSystemCommandsGoToTheDefaultHandler) {
  Install();
  form->Show();
  SendMessage(form->Handle(), WM_SYSCOMMAND, SC_CLOSE, 0);
  EXPECT_EQ(form->Closes(), 1);
  EXPECT_FALSE(form->Visible());
}

}  // namespace
}  // namespace tray_test
