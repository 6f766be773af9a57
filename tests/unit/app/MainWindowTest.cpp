// The main window as stored, its start-up, and closing it.
#include "Exceptions.h"
#include "FormFixture.h"
#include "GuiTestSupport.h"
#include "ListFileKinds.h"
#include "Program.h"
#include "QtMenuAccelerators.h"
#include "QtNative.h"

#include "QtNative.h"

#include <QAction>
#include <QCoreApplication>
#include <QHeaderView>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QTimer>
#include <QTreeView>

#include <gtest/gtest.h>

namespace {

using gui_testing::FormInFolder;
using gui_testing::MessageBoxWatcher;

TEST(StoredWindowTest, WindowGeometryAndFrame) {
  FormInFolder form;
  form->Show();
  // Showing the window and running pending events lets the frame and menu bar take their final
  // geometry before anything is measured.
  gui_testing::ProcessPendingEvents();
  QMainWindow* window = NativeWindow(*form);
  EXPECT_EQ(window->pos(), QPoint(243, 106));
  EXPECT_EQ(window->centralWidget()->size(), QSize(385, 184));
  // bottom() is the last row the menu bar covers, so the client area starts one row below it.
  EXPECT_EQ(window->centralWidget()->y(), window->menuBar()->geometry().bottom() + 1);
  // The window is the menu bar's height plus the 184-pixel client area, and 385 wide.
  EXPECT_EQ(window->size(), QSize(385, window->menuBar()->height() + 184));
  EXPECT_EQ(window->minimumSize(), window->maximumSize()) << "the user cannot resize it";
  const Qt::WindowFlags flags = window->windowFlags();
  EXPECT_TRUE(flags & Qt::WindowMinimizeButtonHint);
  EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);
  EXPECT_TRUE(flags & Qt::WindowSystemMenuHint);
  EXPECT_FALSE(flags & Qt::WindowMaximizeButtonHint);
  EXPECT_EQ(form->Caption(), "Vesperon");
  EXPECT_EQ(window->font().family().toStdString(), "MS Sans Serif");
  EXPECT_EQ(window->font().pointSize(), 8);
  EXPECT_FALSE(window->windowIcon().isNull());
  // The icon offers the 32 by 32 image that the icon file stores.
  EXPECT_TRUE(window->windowIcon().availableSizes().contains(QSize(32, 32)));
}

TEST(StoredWindowTest, ServerListView) {
  FormInFolder form;
  TListView* list = form->lv_serv;
  QTreeView* view = NativeView(*list);
  // The list view fills the top 165 rows of the 184-row client area; the status bar takes the
  // remaining 19, at (0, 165, 385, 19).
  EXPECT_EQ(view->geometry(), QRect(0, 0, 385, 165));
  ASSERT_EQ(list->ColumnCount(), 2);
  EXPECT_EQ(list->ColumnCaption(0), "Server");
  EXPECT_EQ(list->ColumnCaption(1), "IP");
  EXPECT_EQ(view->columnWidth(0), 224);
  EXPECT_EQ(view->columnWidth(1), 128);
  EXPECT_FALSE(view->isHeaderHidden());
  EXPECT_EQ(view->editTriggers(), QAbstractItemView::NoEditTriggers);
  EXPECT_EQ(view->selectionBehavior(), QAbstractItemView::SelectRows);
  // Only whole rows are selected, one at a time, and no cell can be edited.
  EXPECT_EQ(view->selectionMode(), QAbstractItemView::SingleSelection);
  EXPECT_FALSE(view->rootIsDecorated());
  EXPECT_FALSE(view->isSortingEnabled());
  EXPECT_EQ(list->RowCount(), 0);
}

TEST(StoredWindowTest, StatusBarPanels) {
  FormInFolder form;
  form->Show();
  gui_testing::ProcessPendingEvents();
  TStatusBar* bar = form->stb_main;
  EXPECT_EQ(NativeStatusBar(*bar)->geometry(), QRect(0, 165, 385, 19));
  ASSERT_EQ(bar->PanelCount(), 2);
  EXPECT_EQ(NativePanel(*bar, 0)->geometry(), QRect(0, 0, 128, 19));
  // The second panel starts where the 128-wide first one ends and stretches to 385, so its width
  // is 385 - 128 = 257.
  EXPECT_EQ(NativePanel(*bar, 1)->geometry(), QRect(128, 0, 257, 19))
      << "the last panel reaches the edge";
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(NativePanel(*bar, i)->frameShadow(), QFrame::Sunken);
    EXPECT_EQ(NativePanel(*bar, i)->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignLeft);
  }
  // Index 2 lies past the two panels, so PanelText throws EListError.
  EXPECT_THROW(bar->PanelText(2), EListError);
}

TEST(StoredWindowTest, ProgressPanel) {
  FormInFolder form;
  form->Show();
  gui_testing::ProcessPendingEvents();
  QLabel* panel = NativePanel(*form->pan_prg);
  EXPECT_EQ(panel->geometry(), QRect(100, 71, 185, 41));
  EXPECT_FALSE(form->pan_prg->Visible());
  EXPECT_EQ(form->pan_prg->Caption(), "Synchronizing...");
  EXPECT_EQ(panel->alignment(), Qt::AlignCenter);
  EXPECT_EQ(panel->frameShadow(), QFrame::Raised);
  EXPECT_EQ(panel->lineWidth(), 2);
  EXPECT_EQ(panel->font(), NativeWindow(*form)->font());
}

TEST(StoredWindowTest, Components) {
  FormInFolder form;
  EXPECT_EQ(form->IdSNTP1->Port(), 123);
  EXPECT_EQ(form->Timer1->Interval(), 1000);
  // The handler is compared by object and by method, so this checks that it is bound to this
  // form's Timer1Timer.
  EXPECT_TRUE(form->Timer1->OnTimer == TNotifyEvent(&*form, &TForm1::Timer1Timer));
}

struct MenuItemCase {
  const char* item;
  const char* caption;
  bool separator;
};

void ExpectItems(const QList<QAction*>& actions, const std::vector<MenuItemCase>& expected) {
  // The count is asserted first so that the loop's indexing stays in range; a failed ASSERT
  // returns from this helper only, and the calling test goes on.
  ASSERT_EQ(static_cast<std::size_t>(actions.size()), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const QAction* a = actions[static_cast<qsizetype>(i)];
    EXPECT_EQ(a->objectName().toStdString(), expected[i].item) << i;
    // A separator stands as "-" in the expected table, so it can be listed like an item's caption.
    EXPECT_EQ(a->isSeparator() ? "-" : ProgramCaption(a).toStdString(), expected[i].caption) << i;
    EXPECT_EQ(a->isSeparator(), expected[i].separator) << i;
    // A style draws a separator's text beside its line (Fusion does): it has none.
    if (a->isSeparator()) {
      EXPECT_TRUE(a->text().isEmpty()) << i << ": " << a->text().toStdString();
    }
  }
}

TEST(StoredWindowTest, MenuBar) {
  FormInFolder form;
  // The menu component's native bar must be the very bar that the main window shows.
  ASSERT_EQ(NativeMenuBar(*form->MainMenu1), NativeWindow(*form)->menuBar());
  const QList<QAction*> top = NativeMenuBar(*form->MainMenu1)->actions();
  ASSERT_EQ(top.size(), 1);
  EXPECT_EQ(ProgramCaption(top[0]).toStdString(), "Main menu");
  EXPECT_EQ(top[0], NativeAction(*form->Synchronizeit1));
  ExpectItems(top[0]->menu()->actions(), {{"Synchronizeit2", "&Synchronize it !", false},
                                          {"N2", "-", true},
                                          {"Exit2", "Exit", false}});
  EXPECT_EQ(form->Synchronizeit2->Caption(), "&Synchronize it !");
  EXPECT_EQ(form->Exit2->Caption(), "Exit");
  EXPECT_EQ(form->N2->Caption(), "-");
  EXPECT_EQ(form->N1->Caption(), "-");
  EXPECT_TRUE(form->Synchronizeit2->OnClick == TNotifyEvent(&*form, &TForm1::Synchronizeit2Click));
  EXPECT_TRUE(form->Exit2->OnClick == TNotifyEvent(&*form, &TForm1::Exit2Click));
  // No item of the main menu carries a keyboard shortcut.
  for (QAction* a : top[0]->menu()->actions()) EXPECT_TRUE(a->shortcut().isEmpty());
}

TEST(StoredWindowTest, IconMenu) {
  FormInFolder form;
  ExpectItems(NativeMenu(*form->pop_task)->actions(), {{"Open1", "Open", false},
                                                       {"Synchronize1", "Synchronize !", false},
                                                       {"N1", "-", true},
                                                       {"Exit1", "Exit", false}});
  // The component's own item order must match the native actions checked above.
  ASSERT_EQ(form->pop_task->Count(), 4);
  EXPECT_EQ(form->pop_task->Items(0), form->Open1);
  EXPECT_EQ(form->pop_task->Items(1), form->Synchronize1);
  EXPECT_EQ(form->pop_task->Items(2), form->N1);
  EXPECT_EQ(form->pop_task->Items(3), form->Exit1);
  // "Open", "Exit" and the pop-up itself belong to the notification-area icon once it is
  // installed; "Synchronize !" runs what the menu bar's "&Synchronize it !" runs.
  EXPECT_TRUE(form->Open1->OnClick.IsSet());
  EXPECT_TRUE(form->Exit1->OnClick.IsSet());
  EXPECT_TRUE(form->pop_task->OnPopup.IsSet());
  EXPECT_TRUE(form->Synchronize1->OnClick == TNotifyEvent(&*form, &TForm1::Synchronizeit2Click));
  EXPECT_FALSE(form->N1->OnClick.IsSet());
  EXPECT_FALSE(NativeMenu(*form->pop_task)->isVisible());
}

// ---- Start-up
// ------------------------------------------------------------------------------------

TEST(StartUpTest, FillsTheListFromTheFileInTheCurrentFolder) {
  // Seven lines make three name and address pairs plus a last name without an address, which adds
  // no row.
  FormInFolder form(
      std::string("\xEF\xBB\xBFMain office\r\n192.0.2.10\r\n  Backup\r\n  198.51.100.7\r\n"
                  "Z\xFCrich\r\n\x80\xFF\r\nSpare\r\n"));
  ASSERT_EQ(form->lv_serv->RowCount(), 3);
  // One character a byte, shown in an 8-bit code page (Latin-1): the byte-order mark is three
  // characters at the start of the first name.
  EXPECT_EQ(form->lv_serv->Cell(0, 0), "\xC3\xAF\xC2\xBB\xC2\xBFMain office");
  EXPECT_EQ(form->lv_serv->Cell(0, 1), "192.0.2.10");
  EXPECT_EQ(form->lv_serv->Cell(1, 0), "  Backup");
  EXPECT_EQ(form->lv_serv->Cell(1, 1), "  198.51.100.7");
  EXPECT_EQ(form->lv_serv->Cell(2, 0), "Z\xC3\xBCrich");
  // The bytes 0x80 and 0xFF read as U+0080 and U+00FF, which UTF-8 writes as C2 80 and C3 BF.
  EXPECT_EQ(form->lv_serv->Cell(2, 1), "\xC2\x80\xC3\xBF");
  // The rows are the form's data, as bytes; the view shows them.
  ASSERT_EQ(form->Servers().size(), 3u);
  // Servers() keeps the file's bytes unconverted, so 0xFC stays one byte.
  EXPECT_EQ(form->Servers()[2].name, "Z\xFCrich");
  EXPECT_EQ(form->Servers()[1].address, "  198.51.100.7");
  const QAbstractItemModel* model = NativeView(*form->lv_serv)->model();
  EXPECT_EQ(model->columnCount(), 2);
  // The model serves the row as Qt text, so the Latin-1 name decodes to the same string as the
  // UTF-8 literal.
  EXPECT_EQ(model->data(model->index(2, 0)).toString(), QString::fromUtf8("Z\xC3\xBCrich"));
}

TEST(StartUpTest, ClearsTheResultPanelAndStartsTheCountdown) {
  FormInFolder form;
  EXPECT_EQ(form->stb_main->PanelText(1), "");
  EXPECT_EQ(form->stb_main->PanelText(0), "") << "empty until the first tick";
  EXPECT_TRUE(form->Timer1->Enabled());
  // The countdown starts at 3600 seconds; the first tick shows 3599, which the unreadable-list
  // test waits for.
  EXPECT_EQ(form->CountdownRemaining(), 3600);
}

TEST(StartUpTest, ReadsAListLinkedFromElsewhere) {
  MessageBoxWatcher watcher;
  FormInFolder form([](const std::filesystem::path& list) {
    list_files::LinkToRegularFile(list, "Local\r\n127.0.0.1\r\n");
  });
  EXPECT_TRUE(watcher.Seen().empty());
  ASSERT_EQ(form->lv_serv->RowCount(), 1);
  EXPECT_EQ(form->lv_serv->Cell(0, 0), "Local");
  EXPECT_EQ(form->lv_serv->Cell(0, 1), "127.0.0.1");
}

// Without a list the program can read (none, a folder, a FIFO, a device...) start-up ends at
// once with one error box, and the program runs on with an empty list.
class UnreadableListTest : public testing::TestWithParam<list_files::Unreadable> {};

// OpenErrorTest (ServerListTest.cpp) holds the read itself to 3 s; here the watchdog also lets
// the box show and the countdown tick, which a loaded machine can take seconds over, and still
// ends a start-up that blocks on the FIFO.
TEST_P(UnreadableListTest, OneErrorBoxAtOnceThenAnEmptyListAndARunningCountdown) {
  MessageBoxWatcher watcher;
  // Sets a 60-second alarm: if start-up blocks or never returns, SIGALRM ends the process instead
  // of hanging the run.
  const list_files::Watchdog watchdog(60);
  // The case's maker turns the list's path into its kind of file before the window is built and
  // reads it.
  FormInFolder form(GetParam().make);
  ASSERT_EQ(watcher.Seen().size(), 1u);
  const auto& box = watcher.Seen()[0];
  EXPECT_EQ(box.title, Application->Title());
  // The box names the absolute path in the scratch folder and then the system's text for the open
  // error, each sentence ending in a period.
  EXPECT_EQ(box.text, "Cannot open file \"" + (form.Dir().Path() / "ntpservlist.ini").string() +
                          "\". " + GetParam().systemText + ".");
  EXPECT_EQ(box.icon, QMessageBox::Critical);
  EXPECT_EQ(form->lv_serv->RowCount(), 0);
  EXPECT_EQ(form->stb_main->PanelText(1), "");
  EXPECT_TRUE(form->Timer1->Enabled());
  // The countdown runs: the first real tick comes about a second later.
  EXPECT_TRUE(
      gui_testing::WaitUntil([&] { return form->stb_main->PanelText(0) == "Rem. sec: 3599"; }));
  // The tick raised no second error box.
  EXPECT_EQ(watcher.Seen().size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Lists, UnreadableListTest, testing::ValuesIn(list_files::kUnreadable),
                         [](const auto& info) { return std::string(info.param.name); });

// The file's two lines make one pair and one row. With the file removed, the reload throws
// EFOpenError, yet the row is already gone, so the list is emptied before the file is opened.
TEST(StartUpTest, LoadServerListEmptiesTheListFirst) {
  FormInFolder form(std::string("a\nb\n"));
  ASSERT_EQ(form->lv_serv->RowCount(), 1);
  std::filesystem::remove(form.Dir().Path() / "ntpservlist.ini");
  EXPECT_THROW(form->LoadServerList(), EFOpenError);
  EXPECT_EQ(form->lv_serv->RowCount(), 0);
}

// ---- The whole program: start, loop, close
// --------------------------------------------------------

enum class ClosePath { ExitMenuItem, ExitHandler, CloseRequest };

class ProgramTest : public testing::TestWithParam<ClosePath> {};

TEST_P(ProgramTest, StartsShownAndEndsWithExitCodeZeroAfterFormDestroy) {
  TApplication& app = gui_testing::TestApplication();
  // The program's event loop can end only once in a process; once it has, a later case of this
  // suite cannot run it and is skipped.
  if (app.Terminated()) GTEST_SKIP() << "the event loop has ended in this process already";
  gui_testing::ScopedWorkDir dir;
  dir.Write("ntpservlist.ini", "Local\n127.0.0.1\n");
  bool wasVisible = false;
  int rows = -1;
  // The zero-delay timer fires once the loop in RunProgram runs, when Form1 exists and has been
  // shown. It records what the test checks afterwards and then closes the program by one of the
  // three paths.
  QTimer::singleShot(0, [&] {
    ASSERT_NE(Form1, nullptr);
    wasVisible = Form1->Visible();
    rows = Form1->lv_serv->RowCount();
    switch (GetParam()) {
      case ClosePath::ExitMenuItem: NativeAction(*Form1->Exit2)->trigger(); break;
      // Calls the menu item's handler directly, without going through the native action.
      case ClosePath::ExitHandler: Form1->Exit2Click(nullptr); break;
      case ClosePath::CloseRequest:
        NativeWindow(*Form1)->close();
        break;  // close button, system menu, Alt+F4
    }
  });
  // RunProgram drives the loop until the program ends and returns its exit code.
  EXPECT_EQ(RunProgram(app), 0);
  EXPECT_TRUE(wasVisible) << "without the tray the window shows at start";
  EXPECT_EQ(rows, 1);
  EXPECT_TRUE(app.Terminated());
  // The test expects the global Form1 to be null once the form is destroyed.
  EXPECT_EQ(Form1, nullptr);
  EXPECT_EQ(QCoreApplication::applicationVersion().toStdString(), "1.0.0.1");
}

// Names the parameter for the generated test names and for PrintTo; "?" is reached only by a value
// outside the three enumerators.
std::string ClosePathName(ClosePath path) {
  switch (path) {
    case ClosePath::ExitMenuItem: return "ExitMenuItem";
    case ClosePath::ExitHandler: return "ExitHandler";
    case ClosePath::CloseRequest: return "CloseRequest";
  }
  return "?";
}

void PrintTo(ClosePath path, std::ostream* os) { *os << ClosePathName(path); }

// When these cases share one process, only the first runs the loop; the others skip.
INSTANTIATE_TEST_SUITE_P(ClosePaths, ProgramTest,
                         testing::Values(ClosePath::ExitMenuItem, ClosePath::ExitHandler,
                                         ClosePath::CloseRequest),
                         [](const auto& info) { return ClosePathName(info.param); });

}  // namespace
