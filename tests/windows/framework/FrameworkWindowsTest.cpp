// The window framework over Win32, looked at through the system: the form's frame and client area,
// the list view, the status bar, the panel, the menus and their letters, the timer, and the
// procedure chain with its error display.
#include "Win32GuiTestSupport.h"

#include "Application.h"
#include "Exceptions.h"
#include "Timer.h"
#include "Win32Native.h"
#include "WindowsSupport.h"

#include <commctrl.h>

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>

namespace gui_testing {
namespace {

// Reads the class name into a zeroed 64-character buffer. A longer name is cut short, and a failed
// call leaves the buffer empty, so the result is an empty string.
std::string ClassOf(HWND window) {
  char name[64] = {};
  ::GetClassNameA(window, name, sizeof name);
  return name;
}

// Reads the item's text by position as UTF-16 into a zeroed buffer and converts it to UTF-8. An
// item with no string, or a failed read, leaves the buffer zeroed, which gives the empty string
// SeparatorsAreLinesWithNoText expects.
std::string MenuText(HMENU menu, UINT position) {
  wchar_t text[128] = {};
  ::GetMenuStringW(menu, position, text, 128, MF_BYPOSITION);
  return win32::Utf8(text);
}

// What the menu holds at the position: its type (MFT_*) and the length of its string.
struct MenuItemKind {
  UINT type;
  UINT length;
};
// Asks for the type and the string with dwTypeData left null by the zeroing, so cch comes back as
// the string's length and nothing is copied. On failure both fields are all ones. Since ~0u still
// has the MFT_SEPARATOR bit set, it is the length check of zero that catches a failed query.
MenuItemKind KindOf(HMENU menu, UINT position) {
  MENUITEMINFOW info = {};
  info.cbSize = sizeof info;
  info.fMask = MIIM_FTYPE | MIIM_STRING;  // no buffer: the string's length comes back
  if (!::GetMenuItemInfoW(menu, position, TRUE, &info)) return {~0u, ~0u};
  return {info.fType, info.cch};
}

class FormTest : public ::testing::Test {
protected:
  // Each test gets a new form owned by the fixture, so nothing carries over between tests: a shown
  // panel, a disabled item or a replaced handler.
  std::unique_ptr<TForm> form = std::make_unique<TForm>(ProgramFormDescription());
};

// ---- The frame --------------------------------------------------------------------------------

TEST_F(FormTest, TheFrameStandsAtTheStoredCornerAroundTheStoredClientArea) {
  HWND window = form->Handle();
  form->Show();
  RECT frame, client;
  ASSERT_TRUE(::GetWindowRect(window, &frame));
  ASSERT_TRUE(::GetClientRect(window, &client));
  EXPECT_EQ(frame.left, 243);
  EXPECT_EQ(frame.top, 106);
  EXPECT_EQ(client.right - client.left, 385);
  EXPECT_EQ(client.bottom - client.top, 184);
  // ClientToScreen turns the client area's (0,0) into screen coordinates. The menu bar's rcBar is
  // also in screen coordinates, so the two y values can be compared directly.
  POINT origin{0, 0};
  ::ClientToScreen(window, &origin);
  MENUBARINFO bar{};
  bar.cbSize = sizeof bar;
  ASSERT_TRUE(::GetMenuBarInfo(window, OBJID_MENU, 0, &bar));
  EXPECT_GT(origin.y, bar.rcBar.top) << "the client area begins below the menu bar";
}

TEST_F(FormTest, TheFrameIsFixedWithSystemMenuAndMinimiseOnly) {
  // A fixed frame means no WS_THICKFRAME, so there is no sizing border, and no maximise box, while
  // the caption, the system menu and the minimise box stay.
  const LONG_PTR style = ::GetWindowLongPtrA(form->Handle(), GWL_STYLE);
  EXPECT_TRUE(style & WS_CAPTION);
  EXPECT_TRUE(style & WS_SYSMENU);
  EXPECT_TRUE(style & WS_MINIMIZEBOX);
  EXPECT_FALSE(style & WS_MAXIMIZEBOX);
  EXPECT_FALSE(style & WS_THICKFRAME);
  EXPECT_FALSE(form->Visible()) << "built hidden";
  EXPECT_EQ(form->Caption(), "Vesperon");
}

TEST_F(FormTest, TheWindowAndTheFormShowTheProgramsIcon) {
  ASSERT_NE(form->Icon(), nullptr);
  EXPECT_EQ(form->Icon(), Application->Icon());
  EXPECT_EQ(reinterpret_cast<HICON>(::SendMessageA(form->Handle(), WM_GETICON, ICON_BIG, 0)),
            form->Icon());
  // GetIconInfo hands back two bitmaps that the caller owns, which is why both are deleted at the
  // end. The mask's width is the icon's width.
  ICONINFO info{};
  ASSERT_TRUE(::GetIconInfo(form->Icon(), &info)) << "MAINICON, from the resources";
  BITMAP mask{};
  ::GetObjectA(info.hbmMask, sizeof mask, &mask);
  EXPECT_EQ(mask.bmWidth, 32);
  ::DeleteObject(info.hbmMask);
  ::DeleteObject(info.hbmColor);
}

TEST_F(FormTest, ShowHideAndAMinimisedWindowComesBackNormal) {
  HWND window = form->Handle();
  form->Show();
  EXPECT_TRUE(form->Visible());
  ::ShowWindow(window, SW_MINIMIZE);
  EXPECT_TRUE(::IsIconic(window));
  form->Show();
  EXPECT_FALSE(::IsIconic(window));
  form->Hide();
  EXPECT_FALSE(form->Visible());
}

// ---- Controls
// ------------------------------------------------------------------------------------

TEST_F(FormTest, TheListIsAReadOnlyReportOfWholeRowsWithTheStoredColumns) {
  TListView* list = form->ListView("lv_serv");
  ASSERT_NE(list, nullptr);
  HWND view = NativeView(*list);
  EXPECT_EQ(ClassOf(view), "SysListView32");
  const LONG_PTR style = ::GetWindowLongPtrA(view, GWL_STYLE);
  EXPECT_EQ(style & LVS_TYPEMASK, LVS_REPORT);
  EXPECT_TRUE(style & LVS_SINGLESEL);
  EXPECT_FALSE(style & LVS_EDITLABELS);
  EXPECT_FALSE(style & LVS_SHOWSELALWAYS) << "the selection hides without the focus";
  EXPECT_TRUE(::SendMessageA(view, LVM_GETEXTENDEDLISTVIEWSTYLE, 0, 0) & LVS_EX_FULLROWSELECT);
  RECT bounds;
  ::GetWindowRect(view, &bounds);
  ::MapWindowPoints(nullptr, form->Handle(), reinterpret_cast<POINT*>(&bounds), 2);
  EXPECT_EQ(bounds.left, 0);
  EXPECT_EQ(bounds.top, 0);
  EXPECT_EQ(bounds.right, 385);
  EXPECT_EQ(bounds.bottom, 165);
  EXPECT_EQ(::SendMessageA(view, LVM_GETCOLUMNWIDTH, 0, 0), 224);
  EXPECT_EQ(::SendMessageA(view, LVM_GETCOLUMNWIDTH, 1, 0), 128);
  EXPECT_EQ(list->ColumnCount(), 2);
  EXPECT_EQ(list->ColumnCaption(0), "Server");
  EXPECT_EQ(list->ColumnCaption(1), "IP");
}

TEST_F(FormTest, TheListShowsTheFormsRowsAskingOnlyForWhatItShows) {
  TListView* list = form->ListView("lv_serv");
  HWND view = NativeView(*list);
  int asked = 0;
  // The count goes to the native view, which reports 100000 items. The callback counts every cell
  // requested: fewer than 1000 calls after a repaint, out of 100000 rows × 2 columns = 200000
  // cells, shows that cells are fetched as they are shown.
  list->SetRows(100000, [&asked](int row, int column) {
    ++asked;
    return (column == 0 ? "name " : "addr ") + std::to_string(row) + " \xC3\xA9";
  });
  EXPECT_EQ(::SendMessageA(view, LVM_GETITEMCOUNT, 0, 0), 100000);
  form->Show();
  form->Repaint();
  EXPECT_LT(asked, 1000) << "only the shown rows";
  EXPECT_EQ(ShownCell(view, 0, 0), "name 0 \xC3\xA9");
  EXPECT_EQ(ShownCell(view, 99999, 1), "addr 99999 \xC3\xA9");
  EXPECT_EQ(list->Cell(5, 1), "addr 5 \xC3\xA9");
  // Rows run from 0 to 99999, so 100000 is one past the last. It gives an empty string rather than
  // raising, unlike a missing status panel.
  EXPECT_EQ(list->Cell(100000, 0), "") << "past the rows";
  // A zero count with a null callback empties both the native view and the list's own count.
  list->SetRows(0, nullptr);
  EXPECT_EQ(::SendMessageA(view, LVM_GETITEMCOUNT, 0, 0), 0);
  EXPECT_EQ(list->RowCount(), 0);
}

TEST_F(FormTest, TheStatusBarHasTwoPanelsTheLastToTheRightEdge) {
  TStatusBar* bar = form->StatusBar("stb_main");
  ASSERT_NE(bar, nullptr);
  HWND native = NativeStatusBar(*bar);
  EXPECT_EQ(ClassOf(native), "msctls_statusbar32");
  int edges[4] = {};
  // SB_GETPARTS writes at most 4 right edges and returns the number of parts. A last edge of -1
  // means that part reaches the bar's right edge.
  ASSERT_EQ(::SendMessageA(native, SB_GETPARTS, 4, reinterpret_cast<LPARAM>(edges)), 2);
  EXPECT_EQ(edges[0], 128);
  EXPECT_EQ(edges[1], -1);
  RECT bounds;
  ::GetWindowRect(native, &bounds);
  ::MapWindowPoints(nullptr, form->Handle(), reinterpret_cast<POINT*>(&bounds), 2);
  // The bar runs from 165 to 184, which is exactly where the list ends (165) and where the client
  // area ends (184). That gives the bar a height of 19.
  EXPECT_EQ(bounds.top, 165);
  EXPECT_EQ(bounds.bottom, 184);
  EXPECT_EQ(bounds.right, 385);

  bar->SetPanelText(0, "Rem. sec: 3598");
  bar->SetPanelText(1, "New synchronized time is: 16.12.2026 16:28:50");
  char text[128] = {};
  ::SendMessageA(native, SB_GETTEXTA, 1, reinterpret_cast<LPARAM>(text));
  EXPECT_STREQ(text, "New synchronized time is: 16.12.2026 16:28:50");
  EXPECT_EQ(bar->PanelText(0), "Rem. sec: 3598");
}

TEST_F(FormTest, AStatusPanelThatDoesNotExistRaisesListIndexOutOfBounds) {
  TStatusBar* bar = form->StatusBar("stb_main");
  // -1 and 2 lie on either side of the two valid indexes, 0 and 1. The message carries the index
  // itself, so 2 gives "List index out of bounds (2)".
  for (int index : {-1, 2}) {
    try {
      bar->SetPanelText(index, "x");
      FAIL() << index;
    } catch (const EListError& e) {
      EXPECT_EQ(e.Message(), "List index out of bounds (" + std::to_string(index) + ")");
    }
    EXPECT_THROW(bar->PanelText(index), EListError);
  }
}

TEST_F(FormTest, ThePanelStartsHiddenAndShowsOverTheList) {
  TPanel* panel = form->Panel("pan_prg");
  ASSERT_NE(panel, nullptr);
  form->Show();
  // The form is shown, yet the panel stays hidden until its own Show.
  EXPECT_FALSE(panel->Visible());
  panel->Show();
  EXPECT_TRUE(panel->Visible());
  HWND native = NativePanel(*panel);
  char caption[64] = {};
  ::GetWindowTextA(native, caption, sizeof caption);
  EXPECT_STREQ(caption, "Synchronizing...");
  EXPECT_EQ(panel->Caption(), "Synchronizing...");
  RECT bounds;
  ::GetWindowRect(native, &bounds);
  ::MapWindowPoints(nullptr, form->Handle(), reinterpret_cast<POINT*>(&bounds), 2);
  EXPECT_EQ(bounds.left, 100);
  EXPECT_EQ(bounds.top, 71);
  EXPECT_EQ(bounds.right - bounds.left, 185);
  EXPECT_EQ(bounds.bottom - bounds.top, 41);
  // Above the list: the panel is what the list's middle point shows.
  POINT middle{192, 91};
  EXPECT_EQ(::ChildWindowFromPointEx(form->Handle(), middle, CWP_SKIPINVISIBLE), native);
  form->Hide();
  // Visible follows what is on the screen, so a hidden form makes the panel not visible even
  // though the panel itself was never hidden.
  EXPECT_FALSE(panel->Visible()) << "not on the screen while the window is hidden";
  panel->Hide();
}

// ---- Menus
// -----------------------------------------------------------------------------------------

TEST_F(FormTest, EveryMenuShowsItsLettersAndKeepsItsCaptions) {
  HMENU bar = NativeMenuBar(*form->MainMenu());
  // The menu the framework built must be the one attached to the window.
  ASSERT_EQ(::GetMenu(form->Handle()), bar);
  EXPECT_EQ(MenuText(bar, 0), "&Main menu");
  HMENU dropDown = ::GetSubMenu(bar, 0);
  EXPECT_EQ(MenuText(dropDown, 0), "&Synchronize it !");
  EXPECT_EQ(::GetMenuState(dropDown, 1, MF_BYPOSITION) & MF_SEPARATOR,
            static_cast<UINT>(MF_SEPARATOR));
  EXPECT_EQ(MenuText(dropDown, 2), "&Exit");
  HMENU popup = NativeMenu(*form->PopupMenu("pop_task"));
  EXPECT_EQ(MenuText(popup, 0), "&Open");
  EXPECT_EQ(MenuText(popup, 1), "&Synchronize !");
  // Position 2 of the popup is its separator, which is checked in SeparatorsAreLinesWithNoText.
  EXPECT_EQ(MenuText(popup, 3), "&Exit");
  // Caption() returns the stored caption, which need not equal a native string above: here it has
  // no ampersand, and N1 reads "-".
  EXPECT_EQ(form->MenuItem("Open1")->Caption(), "Open");
  EXPECT_EQ(form->MenuItem("N1")->Caption(), "-");
  EXPECT_EQ(form->MenuItem("Synchronizeit2")->Caption(), "&Synchronize it !");
}

TEST_F(FormTest, SeparatorsAreLinesWithNoText) {
  struct Case {
    const char* where;
    HMENU menu;
    UINT position;
  };
  const Case cases[] = {
      {"the menu bar's drop-down", ::GetSubMenu(NativeMenuBar(*form->MainMenu()), 0), 1},
      {"the icon's menu", NativeMenu(*form->PopupMenu("pop_task")), 2},
  };
  for (const Case& c : cases) {
    const MenuItemKind kind = KindOf(c.menu, c.position);
    EXPECT_EQ(kind.type & MFT_SEPARATOR, static_cast<UINT>(MFT_SEPARATOR)) << c.where;
    EXPECT_EQ(kind.length, 0u) << c.where << ": a separator has no string";
    EXPECT_EQ(MenuText(c.menu, c.position), "") << c.where;
  }
}

class Clicks : public TObject {
public:
  // Records each sender in call order. It serves both as an OnClick handler and as an OnPopup
  // handler.
  void Click(TObject* sender) { senders.push_back(sender); }
  std::vector<TObject*> senders;
};

TEST_F(FormTest, AChosenItemRunsItsHandlerAndADisabledOneIsGrey) {
  TMenuItem* exit = form->MenuItem("Exit2");
  Clicks clicks;
  exit->OnClick = TNotifyEvent(&clicks, &Clicks::Click);
  HMENU dropDown = ::GetSubMenu(NativeMenuBar(*form->MainMenu()), 0);
  // WM_COMMAND carries the item's command identifier, with zero in the high word and in lParam,
  // which is the form of a menu choice.
  const UINT command = ::GetMenuItemID(dropDown, 2);
  ::SendMessageA(form->Handle(), WM_COMMAND, command, 0);  // what choosing it sends
  ASSERT_EQ(clicks.senders.size(), 1u);
  EXPECT_EQ(clicks.senders[0], exit);

  EXPECT_TRUE(exit->Enabled());
  exit->SetEnabled(false);
  EXPECT_FALSE(exit->Enabled());
  // Disabling must reach the native item, which is shown by its MF_GRAYED state.
  EXPECT_TRUE(::GetMenuState(dropDown, 2, MF_BYPOSITION) & MF_GRAYED);
  exit->SetEnabled(true);
  EXPECT_FALSE(::GetMenuState(dropDown, 2, MF_BYPOSITION) & MF_GRAYED);
}

TEST_F(FormTest, AMenuPositionThatDoesNotExistRaises) {
  try {
    // The popup has four items (see the four states below), so 7 is out of range.
    form->PopupMenu("pop_task")->Items(7);
    FAIL();
  } catch (const EListError& e) {
    EXPECT_EQ(e.Message(), "List index out of bounds (7)");
  }
  EXPECT_THROW(form->MainMenu()->Items(-1), EListError);
  EXPECT_THROW(form->MenuItem("Synchronizeit1")->Items(3), EListError);
}

TEST_F(FormTest, APopupRunsOnPopupThenOpensAtThePoint) {
  TPopupMenu* menu = form->PopupMenu("pop_task");
  Clicks popups;
  menu->OnPopup = TNotifyEvent(&popups, &Clicks::Click);
  menu->Items(0)->SetEnabled(false);
  // The watch must exist before Popup is called. It records how many menus opened, where, and the
  // states of their items.
  MenuWatch watch;
  menu->Popup(300, 200);
  ASSERT_EQ(popups.senders.size(), 1u);
  EXPECT_EQ(watch.opened, 1);
  EXPECT_EQ(watch.where.left, 300);
  EXPECT_EQ(watch.where.top, 200);
  ASSERT_EQ(watch.states.size(), 4u);
  // The item was disabled before Popup, so the menu opens with it greyed while its neighbour stays
  // enabled.
  EXPECT_TRUE(watch.states[0] & MF_GRAYED);
  EXPECT_FALSE(watch.states[1] & MF_GRAYED);
}

class Aborting : public TObject {
public:
  void Popup(TObject*) { throw EAbort(); }
};

TEST_F(FormTest, AnAbortFromOnPopupLeavesBeforeTheMenuShows) {
  TPopupMenu* menu = form->PopupMenu("pop_task");
  Aborting aborting;
  menu->OnPopup = TNotifyEvent(&aborting, &Aborting::Popup);
  MenuWatch watch;
  EXPECT_THROW(menu->Popup(10, 10), EAbort);
  // Messages are pumped after the throw so that a menu opening late would still be counted. An
  // opened count of 0 then means the menu never showed.
  PumpMessages(120);
  EXPECT_EQ(watch.opened, 0);
}

// ---- The procedure chain and the error display
// -----------------------------------------------------

std::vector<UINT> seenByHead;
// Shared between the tests in the chain section. It is set from the value SetWindowLong returns
// before any message is sent through the head.
WNDPROC previousOfHead = nullptr;

// Records every message. WM_USER+7 throws, WM_USER+8 answers 42 without passing the message on,
// and everything else goes down the chain.
LRESULT HeadProcedure(HWND window, UINT msg, WPARAM wParam, LPARAM lParam) {
  seenByHead.push_back(msg);
  if (msg == WM_USER + 7) throw std::runtime_error("Broken at the head");
  if (msg == WM_USER + 8) return 42;
  return CallWindowProc(previousOfHead, window, msg, wParam, lParam);
}

class MinimiseCounter : public TForm {
public:
  MinimiseCounter() : TForm(ProgramFormDescription()) {}
  // Passes every system command to the default handling except SC_MINIMIZE. A minimise request is
  // therefore recorded and then swallowed.
  void WMSysCommand(TMessage& Message) override {
    commands.push_back(Message.WParam);
    if (Message.WParam != SC_MINIMIZE) DefaultHandler(Message);
  }
  std::vector<WPARAM> commands;
};

TEST(ProcedureChainTest, TheHeadSeesEveryMessageAndTheFrameworkIsTheLastLink) {
  MinimiseCounter form;
  seenByHead.clear();
  // This unqualified SetWindowLong takes and returns procedures directly. The first replacement
  // returns the framework's own procedure.
  previousOfHead = SetWindowLong(form.Handle(), GWL_WNDPROC, &HeadProcedure);
  EXPECT_EQ(previousOfHead, &FrameworkWndProc) << "the first replacement";
  // The answer 42 can only come from the head, so the head runs before the framework.
  EXPECT_EQ(SendMessage(form.Handle(), WM_USER + 8, 0, 0), 42);
  form.Show();
  SendMessage(form.Handle(), WM_SYSCOMMAND, SC_MINIMIZE, 0);
  EXPECT_FALSE(::IsIconic(form.Handle())) << "the form refused it";
  ASSERT_EQ(form.commands.size(), 1u);
  EXPECT_EQ(form.commands[0], SC_MINIMIZE);
  EXPECT_NE(std::find(seenByHead.begin(), seenByHead.end(), WM_SYSCOMMAND), seenByHead.end());

  // Restoring the previous procedure returns the head, which shows the head was current until
  // then.
  EXPECT_EQ(SetWindowLong(form.Handle(), GWL_WNDPROC, previousOfHead), &HeadProcedure);
  EXPECT_EQ(SetWindowLong(form.Handle(), GWL_STYLE, &HeadProcedure), nullptr)
      << "only the procedure";
  // Setting the framework's procedure while it is already current returns that same procedure.
  EXPECT_EQ(SetWindowLong(form.Handle(), GWL_WNDPROC, &FrameworkWndProc), &FrameworkWndProc);
}

TEST(ProcedureChainTest, AnExceptionFromTheChainGoesToTheErrorDisplay) {
  TForm form(ProgramFormDescription());
  previousOfHead = SetWindowLong(form.Handle(), GWL_WNDPROC, &HeadProcedure);
  MessageBoxWatcher boxes;
  // The exception does not escape SendMessage, which returns 0. The box adds a full stop, so
  // "Broken at the head" becomes "Broken at the head.".
  EXPECT_EQ(SendMessage(form.Handle(), WM_USER + 7, 0, 0), 0);
  const std::vector<SeenMessageBox> seen = boxes.Seen();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].title, Application->Title());
  EXPECT_EQ(seen[0].text, "Broken at the head.");
  EXPECT_TRUE(seen[0].errorIcon);
  // Puts the framework's procedure back before the form goes out of scope.
  SetWindowLong(form.Handle(), GWL_WNDPROC, previousOfHead);
}

TEST(ErrorDisplayTest, AnAbortIsSilent) {
  MessageBoxWatcher boxes;
  // The abort gives no box, so the one box seen belongs to the second exception, with its full
  // stop added.
  Application->ShowException(EAbort());
  Application->ShowException(Exception("Host not found"));
  const std::vector<SeenMessageBox> seen = boxes.Seen();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].text, "Host not found.");
}

TEST(ApplicationTest, TheTitleIsTheExecutablesNameAndClosingTheMainWindowTerminates) {
  EXPECT_EQ(Application->Title(), "windows_framework_tests") << "from the program's own file name";
  TForm form(ProgramFormDescription());
  Application->SetMainForm(&form);
  form.Show();
  form.Close();
  EXPECT_FALSE(form.Visible());
  EXPECT_TRUE(Application->Terminated());
  // Clears the pointer to the form, which lives on the stack and is destroyed when the test ends.
  Application->SetMainForm(nullptr);
  PumpMessages(20);  // the quit message the close posted
}

// ---- The timer
// -----------------------------------------------------------------------------------

class Ticks : public TObject {
public:
  void Tick(TObject* sender) {
    ++count;
    last = sender;
    // With raiseOnce null the tick never throws.
    if (raiseOnce == nullptr) return;
    // The timer goes on ticking while the box is up: one box is enough.
    raiseOnce->SetEnabled(false);
    throw Exception("Tick failed");
  }
  int count = 0;
  TObject* last = nullptr;
  TTimer* raiseOnce = nullptr;
};

TEST(TimerTest, TicksThroughTheMessageLoopUntilDisabled) {
  TTimer timer;
  Ticks ticks;
  timer.OnTimer = TNotifyEvent(&ticks, &Ticks::Tick);
  timer.SetInterval(20);
  timer.SetEnabled(true);
  // With an interval of 20, pumping for 300 allows up to about 15 ticks. Expecting only 3 leaves
  // room for a slow timer.
  PumpMessages(300);
  EXPECT_GE(ticks.count, 3);
  EXPECT_EQ(ticks.last, &timer);
  timer.SetEnabled(false);
  // The count is taken right after disabling, and further pumping must leave it unchanged.
  const int stopped = ticks.count;
  PumpMessages(100);
  EXPECT_EQ(ticks.count, stopped);
}

TEST(TimerTest, AnExceptionFromATickGoesToTheErrorDisplay) {
  TTimer timer;
  Ticks ticks;
  ticks.raiseOnce = &timer;
  timer.OnTimer = TNotifyEvent(&ticks, &Ticks::Tick);
  timer.SetInterval(20);
  // The watcher is in place before the timer is enabled, so the box from the first tick is caught.
  MessageBoxWatcher boxes;
  timer.SetEnabled(true);
  PumpMessages(300);
  const std::vector<SeenMessageBox> seen = boxes.Seen();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].text, "Tick failed.");
  // The first tick disables the timer before it throws, so there is exactly one tick and exactly
  // one box.
  EXPECT_EQ(ticks.count, 1);
}

}  // namespace
}  // namespace gui_testing
