// The notification-area icon unit on a real (offscreen) main window: the hooks it installs and
// removes, the icon record, what the icon's mouse events do, "Open" and "Exit", and minimising.
// The cases both backends share are TrayCases.h; the Windows suite is
// tests/windows/tray/TrayWindowsTest.cpp.
#include "TrayCases.h"
#include "TrayTestSupport.h"

#include "Application.h"
#include "Exceptions.h"
#include "mirel_tasktools.h"

#include <QCursor>
#include <QMenu>
#include <QSystemTrayIcon>

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace tray_test {
namespace {

// Handlers that a menu or its items may have had before the unit took them over. Each call
// notes what the window and the menu looked like at that moment.
struct HandlerCall {
  // Which earlier handler ran: "open", "exit", "sync" or "popup". The other fields are snapshots
  // that Note takes at the moment of the call.
  std::string what;
  TObject* sender;
  bool formVisible;
  bool openEnabled;
  int closes;
};

// Acts as the handlers the program had set before the unit took over. Each one only records a
// HandlerCall, so a test can tell whether it ran before or after the unit's own step.
class EarlierHandlers : public TObject {
public:
  explicit EarlierHandlers(TestForm* form) : form_(form) {}
  void OpenClick(TObject* sender) { Note("open", sender); }
  void ExitClick(TObject* sender) { Note("exit", sender); }
  void SyncClick(TObject* sender) { Note("sync", sender); }
  void MenuPopup(TObject* sender) { Note("popup", sender); }

  // Sets handlers on the popup and on items 0, 1 and 3, leaving item 2 without one, so the menu
  // needs at least four items.
  void SetOn(TPopupMenu* menu) {
    menu->OnPopup = TNotifyEvent(this, &EarlierHandlers::MenuPopup);
    menu->Items(0)->OnClick = TNotifyEvent(this, &EarlierHandlers::OpenClick);
    menu->Items(1)->OnClick = TNotifyEvent(this, &EarlierHandlers::SyncClick);
    menu->Items(3)->OnClick = TNotifyEvent(this, &EarlierHandlers::ExitClick);
  }

  std::vector<HandlerCall> calls;

private:
  // Reads the form's visibility, whether item 0 ("Open") is enabled, and the close count. Together
  // these show where the call fell relative to the unit's popup, Open and Exit steps.
  void Note(const char* what, TObject* sender) {
    calls.push_back(
        {what, sender, form_->isVisible(), form_->pop_task->Items(0)->Enabled(), form_->Closes()});
  }
  TestForm* form_;
};

// A snapshot of every handler the unit could touch, plus AutoPopup. It is taken before installing
// and compared after removing.
struct Handlers {
  TNotifyEvent popup, open, sync, separator, exit;
  bool autoPopup;
};

Handlers HandlersOf(TPopupMenu* menu) {
  return {menu->OnPopup,           menu->Items(0)->OnClick, menu->Items(1)->OnClick,
          menu->Items(2)->OnClick, menu->Items(3)->OnClick, menu->AutoPopup};
}

// Compares each handler separately by TNotifyEvent equality, so a failure names the handler that
// differs.
void ExpectSameHandlers(const Handlers& a, const Handlers& b) {
  EXPECT_TRUE(a.popup == b.popup);
  EXPECT_TRUE(a.open == b.open);
  EXPECT_TRUE(a.sync == b.sync);
  EXPECT_TRUE(a.separator == b.separator);
  EXPECT_TRUE(a.exit == b.exit);
  EXPECT_EQ(a.autoPopup, b.autoPopup);
}

// ---- Installing and removing ---------------------------------------------------------------

class HookTest : public TrayTest, public ::testing::WithParamInterface<bool> {};

// Runs both with and without earlier handlers. Without them, removing must restore the handlers
// exactly as they stood before installing.
TEST_P(HookTest, RemoveRestoresTheHandlersAndLeavesAutoPopupOff) {
  EarlierHandlers earlier(form.get());
  if (GetParam()) earlier.SetOn(form->pop_task);
  const Handlers before = HandlersOf(form->pop_task);
  // AutoPopup must start on, so that finding it off after removal shows the unit turned it off and
  // did not turn it back on.
  ASSERT_TRUE(before.autoPopup);

  Install();
  TPopupMenu* menu = form->pop_task;
  // Installing turns AutoPopup off, so the menu opens only through the unit's path.
  EXPECT_FALSE(menu->AutoPopup);
  EXPECT_TRUE(menu->OnPopup ==
              TNotifyEvent(TaskIconMessage, &TTaskIconMessageObject::TaskMenuPopup));
  EXPECT_TRUE(menu->Items(0)->OnClick ==
              TNotifyEvent(TaskIconMessage, &TTaskIconMessageObject::TaskOpenClick));
  EXPECT_TRUE(menu->Items(3)->OnClick ==
              TNotifyEvent(TaskIconMessage, &TTaskIconMessageObject::TaskExitClick));
  EXPECT_TRUE(menu->Items(1)->OnClick == before.sync) << "only Open and Exit are hooked";
  // The saved handlers are what removal puts back.
  EXPECT_TRUE(TaskIconMessage->SavedOnPopup == before.popup);
  EXPECT_TRUE(TaskIconMessage->SavedOpenClick == before.open);
  EXPECT_TRUE(TaskIconMessage->SavedExitClick == before.exit);
  EXPECT_EQ(TaskIconMessage->TaskMenu, menu);
  EXPECT_EQ(TaskIconMessage->OpenIndex, 0);
  EXPECT_EQ(TaskIconMessage->ExitIndex, 3);
  EXPECT_EQ(TaskMainForm, form.get());
  // The fixture's recording procedure becomes the previous procedure, and the unit's procedure is
  // now current, so every message reaches the unit first.
  EXPECT_EQ(PrevWndProc, &RecordingWndProc);
  EXPECT_EQ(CurrentWindowProcedure(form->Handle()), &TaskIconWndProc);

  RemoveTaskIcon();
  Handlers expected = before;
  // AutoPopup is the only thing removal leaves changed.
  expected.autoPopup = false;
  ExpectSameHandlers(HandlersOf(menu), expected);
  EXPECT_EQ(CurrentWindowProcedure(form->Handle()), &RecordingWndProc);
  // Removal also destroys the message object, clears the added flag and drops the icon.
  EXPECT_EQ(TaskIconMessage, nullptr);
  EXPECT_FALSE(TaskIconAdded);
  EXPECT_EQ(Icon(), nullptr);
}

INSTANTIATE_TEST_SUITE_P(EarlierHandlers, HookTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Set" : "None"; });

TEST_F(TrayTest, SecondRemoveRaisesAndChangesNothing) {
  Install();
  RemoveTaskIcon();
  // AutoPopup is turned back on so the check can show that the failed second removal does not turn
  // it off again.
  form->pop_task->AutoPopup = true;
  const Handlers before = HandlersOf(form->pop_task);
  // A copy of the record, used to check that the failed call leaves the tip unchanged.
  const NOTIFYICONDATA record = TaskIconData;

  try {
    RemoveTaskIcon();
    FAIL() << "no exception";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), kAlreadyDestroyed);
    // The typeid comparison requires exactly Exception, not a class derived from it.
    EXPECT_EQ(typeid(e), typeid(Exception));
  }
  ExpectSameHandlers(HandlersOf(form->pop_task), before);
  EXPECT_EQ(CurrentWindowProcedure(form->Handle()), &RecordingWndProc);
  EXPECT_FALSE(TaskIconAdded);
  EXPECT_STREQ(TaskIconData.szTip, record.szTip);
  EXPECT_EQ(TaskIconData.uFlags, 0u);
}

TEST_F(TrayTest, SecondAddRaisesAndLeavesTheRecordAlone) {
  Install();
  // The title is changed so that a second add which rewrote the record would leave a different
  // tip.
  Application->SetTitle("Another");
  try {
    AddTaskIcon(form.get());
    FAIL() << "no exception";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), kAlreadyExists);
    EXPECT_EQ(typeid(e), typeid(Exception));
  }
  EXPECT_STREQ(TaskIconData.szTip, "Vesperon");
  EXPECT_EQ(Icon()->toolTip(), QStringLiteral("Vesperon"));
  EXPECT_TRUE(TaskIconAdded);
}

TEST_F(TrayTest, AMenuIndexThatDoesNotExistRaisesBeforeTheIconIsAdded) {
  // Exit index 7 is past the end of the four-item menu. The throw comes after the window procedure
  // has been replaced but before the icon is added.
  EXPECT_THROW(InstallTaskIcon(form.get(), form->pop_task, 0, 7), EListError);
  EXPECT_EQ(CurrentWindowProcedure(form->Handle()), &TaskIconWndProc);
  EXPECT_FALSE(TaskIconAdded);
  EXPECT_EQ(Icon(), nullptr);
  // The failed install leaves the unit's procedure in place, so the test puts the recording
  // procedure back itself.
  SetWindowLong(form->Handle(), GWL_WNDPROC, PrevWndProc);
}

// ---- The icon ----------------------------------------------------------------------------------

TEST_F(TrayTest, TheIconRecordNamesTheWindowItsIconAndTheTitle) {
  Install();
  EXPECT_EQ(TaskIconData.cbSize, 88u);
  ExpectInstalledRecord(TaskIconData, form->Handle());
  // Cache keys are compared, so the record's icon must be the same image as the window icon.
  EXPECT_EQ(NativeIcon(TaskIconData.hIcon).cacheKey(), form->windowIcon().cacheKey());
  ASSERT_NE(Icon(), nullptr);
  EXPECT_EQ(Icon()->toolTip(), QStringLiteral("Vesperon"));
  EXPECT_EQ(Icon()->icon().cacheKey(), form->windowIcon().cacheKey());

  RemoveTaskIcon();
  // Removal clears the record's flags.
  EXPECT_EQ(TaskIconData.uFlags, 0u);
  EXPECT_EQ(Icon(), nullptr);
}

class TipTest : public TrayTest, public ::testing::WithParamInterface<TipCase> {};

// Driven by kTipCases. For example, a 64-letter title gives a 63-letter tip, and the record and
// the Qt tooltip are both cut at the same point.
TEST_P(TipTest, TheTipIsTheTitleCutTo63Characters) {
  const std::string title = TitleOfLength(GetParam().titleLength);
  Application->SetTitle(title);
  Install();
  EXPECT_EQ(std::string(TaskIconData.szTip), title.substr(0, GetParam().tipLength));
  EXPECT_EQ(Icon()->toolTip().toStdString(), title.substr(0, GetParam().tipLength));
  EXPECT_EQ(Icon()->toolTip().size(), GetParam().tipLength);
}

INSTANTIATE_TEST_SUITE_P(Lengths, TipTest, ::testing::ValuesIn(kTipCases));

struct AreaCase {
  const char* name;
  NotificationArea area;
  bool showMainForm;
  bool menuExported;
};
std::ostream& operator<<(std::ostream& os, const AreaCase& c) { return os << c.name; }

class AreaTest : public TrayTest, public ::testing::WithParamInterface<AreaCase> {};

// Wherever an icon can show, the program's main form starts hidden. With no notification area,
// ShowMainForm stays true. Only a StatusNotifier host is given the form's menu as the icon's
// context menu.
TEST_P(AreaTest, TheWindowStartsHiddenWhereverAnIconCanShow) {
  OverrideNotificationArea(GetParam().area);
  Install();
  EXPECT_EQ(Application->ShowMainForm(), GetParam().showMainForm);
  ASSERT_NE(Icon(), nullptr);
  EXPECT_EQ(Icon()->contextMenu(), GetParam().menuExported ? form->menu : nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    Desktops, AreaTest,
    ::testing::Values(AreaCase{"XEmbed", NotificationArea::XEmbed, false, false},
                      AreaCase{"StatusNotifier", NotificationArea::StatusNotifier, false, true},
                      AreaCase{"None", NotificationArea::None, true, false}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Mouse events on the icon ----------------------------------------------------------------

struct ActivationCase {
  const char* name;
  NotificationArea area;
  QSystemTrayIcon::ActivationReason reason;
  LPARAM mouse;  // what reaches the window procedure
  bool opensMenu;
  bool showsWindow;
};
std::ostream& operator<<(std::ostream& os, const ActivationCase& c) { return os << c.name; }

class ActivationTest : public TrayTest, public ::testing::WithParamInterface<ActivationCase> {};

// Each Qt activation reason reaches the window as WM_TASKICON with wParam 1 and a mouse event in
// lParam. For example, a StatusNotifier Trigger becomes a left double click and shows the window,
// while an XEmbed Trigger is a left press that does nothing.
TEST_P(ActivationTest, ReachesTheWindowAsAMouseEventOnTheIcon) {
  const ActivationCase& c = GetParam();
  OverrideNotificationArea(c.area);
  Install();
  ASSERT_FALSE(form->isVisible());
  Activate(c.reason);
  // Finding the message in the recording procedure's list proves the unit passed it on.
  EXPECT_TRUE(Recorded(WM_TASKICON, 1, c.mouse)) << "passed on to the previous procedure";
  EXPECT_EQ(form->menu->isVisible(), c.opensMenu);
  EXPECT_EQ(form->isVisible(), c.showsWindow);
}

INSTANTIATE_TEST_SUITE_P(
    Reasons, ActivationTest,
    ::testing::Values(ActivationCase{"XEmbedRightPress", NotificationArea::XEmbed,
                                     QSystemTrayIcon::Context, WM_RBUTTONDOWN, true, false},
                      ActivationCase{"XEmbedDoubleClick", NotificationArea::XEmbed,
                                     QSystemTrayIcon::DoubleClick, WM_LBUTTONDBLCLK, false, true},
                      ActivationCase{"XEmbedLeftPress", NotificationArea::XEmbed,
                                     QSystemTrayIcon::Trigger, WM_LBUTTONDOWN, false, false},
                      ActivationCase{"XEmbedMiddlePress", NotificationArea::XEmbed,
                                     QSystemTrayIcon::MiddleClick, WM_MBUTTONDOWN, false, false},
                      ActivationCase{"StatusNotifierActivate", NotificationArea::StatusNotifier,
                                     QSystemTrayIcon::Trigger, WM_LBUTTONDBLCLK, false, true},
                      ActivationCase{"StatusNotifierContextMenu", NotificationArea::StatusNotifier,
                                     QSystemTrayIcon::Context, WM_RBUTTONDOWN, true, false},
                      ActivationCase{"StatusNotifierSecondary", NotificationArea::StatusNotifier,
                                     QSystemTrayIcon::MiddleClick, WM_MBUTTONDOWN, false, false}),
    [](const auto& info) { return std::string(info.param.name); });

class IconMessageTest : public TrayTest, public ::testing::WithParamInterface<MessageCase> {};

TEST_P(IconMessageTest, ActsOnlyOnARightPressAndADoubleClickAndAlwaysPassesOn) {
  const MessageCase& c = GetParam();
  Install();
  // Sent straight to the window, without Qt, so only the unit's procedure decides what happens.
  const LRESULT result = SendMessage(form->Handle(), WM_TASKICON, 1, c.mouse);
  // The unit returns what the previous procedure returned. For example, a double click gives 1000
  // + WM_LBUTTONDBLCLK.
  EXPECT_EQ(result, 1000 + c.mouse) << "the previous procedure's result";
  EXPECT_EQ(form->menu->isVisible(), c.opensMenu);
  EXPECT_EQ(form->isVisible(), c.showsWindow);
}

INSTANTIATE_TEST_SUITE_P(MouseEvents, IconMessageTest, ::testing::ValuesIn(kIconMessageCases),
                         CaseName);

TEST_F(TrayTest, TheMenuOpensAtTheCursor) {
  Install();
  // The cursor is set before activation and checked afterwards. This shows the menu opened at the
  // cursor and that opening it did not move the cursor.
  QCursor::setPos(300, 200);
  Activate(QSystemTrayIcon::Context);
  ASSERT_TRUE(form->menu->isVisible());
  EXPECT_EQ(form->menu->pos(), QCursor::pos());
  EXPECT_EQ(QCursor::pos(), QPoint(300, 200));
}

TEST_F(TrayTest, ADoubleClickOnAVisibleWindowKeepsItVisible) {
  Install();
  form->show();
  Activate(QSystemTrayIcon::DoubleClick);
  // A double click only shows the window and never toggles it, so a visible window stays visible.
  EXPECT_TRUE(form->isVisible());
}

// ---- The icon's menu ---------------------------------------------------------------------------

TEST_F(TrayTest, OpenIsEnabledExactlyWhileTheWindowIsHidden) {
  Install();
  TMenuItem* open = form->pop_task->Items(0);
  TMenuItem* exit = form->pop_task->Items(3);
  // Exit is disabled first, so the test can show that the unit's popup handler leaves it alone.
  exit->SetEnabled(false);  // the unit never touches "Exit"

  // Popup runs the unit's popup handler, which enables Open while the window is hidden and
  // disables it while the window is shown.
  form->pop_task->Popup(10, 10);
  EXPECT_TRUE(open->Enabled());
  form->menu->hide();

  form->show();
  form->pop_task->Popup(10, 10);
  EXPECT_FALSE(open->Enabled());
  form->menu->hide();

  form->hide();
  // The same state is set when the menu is opened from the icon.
  Activate(QSystemTrayIcon::Context);
  EXPECT_TRUE(open->Enabled());
  EXPECT_FALSE(exit->Enabled());
}

TEST_F(TrayTest, OpenShowsTheWindowAndExitClosesIt) {
  Install();
  form->pop_task->Items(0)->Click();
  EXPECT_TRUE(form->isVisible());
  EXPECT_EQ(form->Closes(), 0);
  form->pop_task->Items(3)->Click();
  EXPECT_EQ(form->Closes(), 1);
  EXPECT_FALSE(form->isVisible());
}

// Shows the order: the earlier popup handler runs after the unit sets Open's state, while the
// earlier Open and Exit handlers run before the unit shows or closes the window.
TEST_F(TrayTest, EarlierHandlersRunBeforeOpenAndExitAndAfterThePopupState) {
  EarlierHandlers earlier(form.get());
  earlier.SetOn(form->pop_task);
  Install();
  TMenuItem* open = form->pop_task->Items(0);
  TMenuItem* exit = form->pop_task->Items(3);

  open->SetEnabled(false);  // stale: the unit's popup handler puts it right before the earlier one
  form->pop_task->Popup(10, 10);
  form->menu->hide();
  open->Click();
  exit->Click();
  form->pop_task->Items(1)->Click();

  ASSERT_EQ(earlier.calls.size(), 4u);
  const HandlerCall& popup = earlier.calls[0];
  EXPECT_EQ(popup.what, "popup");
  EXPECT_EQ(popup.sender, form->pop_task);
  // The earlier popup handler saw Open enabled, even though the test had disabled it, so the unit
  // sets the state first.
  EXPECT_TRUE(popup.openEnabled) << "runs after the unit has set the state of Open";

  const HandlerCall& openCall = earlier.calls[1];
  EXPECT_EQ(openCall.what, "open");
  EXPECT_EQ(openCall.sender, open);
  // The earlier Open handler ran while the window was still hidden.
  EXPECT_FALSE(openCall.formVisible) << "runs before the window is shown";

  const HandlerCall& exitCall = earlier.calls[2];
  EXPECT_EQ(exitCall.what, "exit");
  EXPECT_EQ(exitCall.sender, exit);
  // The earlier Exit handler ran before any close, and the unit then closed the window exactly
  // once.
  EXPECT_EQ(exitCall.closes, 0) << "runs before the window is closed";
  EXPECT_EQ(form->Closes(), 1);

  // Sync is not hooked, so only its own earlier handler runs.
  EXPECT_EQ(earlier.calls[3].what, "sync");
}

TEST_F(TrayTest, AHostThatDrawsTheMenuGetsTheSamePopupState) {
  OverrideNotificationArea(NotificationArea::StatusNotifier);
  EarlierHandlers earlier(form.get());
  earlier.SetOn(form->pop_task);
  Install();
  TMenuItem* open = form->pop_task->Items(0);

  // Emitting aboutToShow directly plays the part of a host that draws the menu itself, and the
  // unit answers it with the same popup state.
  emit form->menu->aboutToShow();  // what the host's "about to show" becomes
  EXPECT_TRUE(open->Enabled());
  form->show();
  emit form->menu->aboutToShow();
  EXPECT_FALSE(open->Enabled());
  // Two emits led to two earlier popup calls.
  ASSERT_EQ(earlier.calls.size(), 2u);

  form->hide();
  Activate(QSystemTrayIcon::Context);  // a host that asks the program to open it
  EXPECT_TRUE(open->Enabled());
  // The count rising to three, not four, shows that opening the menu from the icon runs the popup
  // handler only once.
  EXPECT_EQ(earlier.calls.size(), 3u) << "the popup handler runs once per opening";
}

// ---- Minimising -------------------------------------------------------------------------------

struct MinimiseCase {
  const char* name;
  bool formHandlesSysCommand;
  bool minimisedWhileHidden;  // as the program sees it (IsIconic)
  bool minimisedWhenShown;
};
std::ostream& operator<<(std::ostream& os, const MinimiseCase& c) { return os << c.name; }

class MinimiseTest : public TrayTest, public ::testing::WithParamInterface<MinimiseCase> {};

TEST_P(MinimiseTest, AMinimiseHidesTheWindowAndReachesThePreviousProcedure) {
  const MinimiseCase& c = GetParam();
  // Set before installing and showing, so the very first minimise already meets the chosen
  // handler.
  form->handlesSysCommand = c.formHandlesSysCommand;
  Install();
  form->show();

  // The unit turns this into a single WM_SYSCOMMAND with SC_MINIMIZE. It hides the window and
  // passes the command on to both the previous procedure and the form.
  form->setWindowState(form->windowState() | Qt::WindowMinimized);  // the title-bar button
  EXPECT_FALSE(form->isVisible());
  // Whether the program still sees the window as minimised depends on the form: if the form
  // refused the minimise, it does not; if the framework handled it, it does.
  EXPECT_EQ(IsMinimised(form->Handle()), c.minimisedWhileHidden);
  EXPECT_TRUE(Recorded(WM_SYSCOMMAND, SC_MINIMIZE, 0));
  ASSERT_EQ(form->sysCommands.size(), 1u);
  EXPECT_EQ(form->sysCommands[0], SC_MINIMIZE);
  // Pending events are processed so that no late event can show the window again unnoticed.
  QCoreApplication::processEvents();
  EXPECT_FALSE(form->isVisible()) << "stays hidden";

  Activate(QSystemTrayIcon::DoubleClick);
  EXPECT_TRUE(form->isVisible());
  // After showing from the icon, the window stays minimised only when the framework had minimised
  // it.
  EXPECT_EQ(form->windowState().testFlag(Qt::WindowMinimized), c.minimisedWhenShown);
  EXPECT_EQ(IsMinimised(form->Handle()), c.minimisedWhenShown);
}

INSTANTIATE_TEST_SUITE_P(FormHandler, MinimiseTest,
                         ::testing::Values(MinimiseCase{"RefusedByTheForm", true, false, false},
                                           MinimiseCase{"LeftToTheFramework", false, true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(TrayTest, TheFormAloneKeepsAVisibleWindowFromStayingMinimised) {
  // The icon is installed and removed first, so the unit's procedure is gone and the form's
  // handler acts alone.
  Install();
  RemoveTaskIcon();
  form->show();
  form->setWindowState(form->windowState() | Qt::WindowMinimized);
  QCoreApplication::processEvents();
  EXPECT_TRUE(form->isVisible());
  EXPECT_FALSE(form->windowState().testFlag(Qt::WindowMinimized));
  // The offscreen platform echoes a programmatic state change later, which can arrive as a
  // second minimise after the first was undone; each one is refused the same way.
  ASSERT_FALSE(form->sysCommands.empty());
  for (WPARAM command : form->sysCommands) EXPECT_EQ(command, SC_MINIMIZE);
}

TEST_F(TrayTest, OtherSystemCommandsGoToTheDefaultHandler) {
  Install();
  form->show();
  // SC_CLOSE passes through the form's handler to the default handler, which closes the window
  // once. The command also reaches the previous procedure.
  SendMessage(form->Handle(), WM_SYSCOMMAND, SC_CLOSE, 0);
  EXPECT_EQ(form->Closes(), 1);
  EXPECT_TRUE(Recorded(WM_SYSCOMMAND, SC_CLOSE, 0));
}

}  // namespace
}  // namespace tray_test
