// The main window as stored, its start-up, and closing it.
#include "Exceptions.h"
#include "FormFixture.h"
#include "ListFileKinds.h"
#include "Program.h"
#include "qt/QtMenuAccelerators.h"

#include <QAction>
#include <QHeaderView>
#include <QMenu>

#include <gtest/gtest.h>

#include <chrono>

namespace {

using gui_testing::FormInFolder;
using gui_testing::MessageBoxWatcher;

TEST(StoredWindowTest, WindowGeometryAndFrame) {
  FormInFolder form;
  form->show();
  gui_testing::ProcessPendingEvents();
  EXPECT_EQ(form->pos(), QPoint(243, 106));
  EXPECT_EQ(form->centralWidget()->size(), QSize(385, 184));
  EXPECT_EQ(form->centralWidget()->y(), form->menuBar()->geometry().bottom() + 1);
  EXPECT_EQ(form->size(), QSize(385, form->menuBar()->height() + 184));
  EXPECT_EQ(form->minimumSize(), form->maximumSize()) << "the user cannot resize it";
  const Qt::WindowFlags flags = form->windowFlags();
  EXPECT_TRUE(flags & Qt::WindowMinimizeButtonHint);
  EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);
  EXPECT_TRUE(flags & Qt::WindowSystemMenuHint);
  EXPECT_FALSE(flags & Qt::WindowMaximizeButtonHint);
  EXPECT_EQ(form->windowTitle().toStdString(), "Vesperon");
  EXPECT_EQ(form->font().family().toStdString(), "MS Sans Serif");
  EXPECT_EQ(form->font().pointSize(), 8);
  EXPECT_FALSE(form->windowIcon().isNull());
  EXPECT_TRUE(form->windowIcon().availableSizes().contains(QSize(32, 32)));
}

TEST(StoredWindowTest, ServerListView) {
  FormInFolder form;
  TListView* list = form->lv_serv;
  EXPECT_EQ(list->geometry(), QRect(0, 0, 385, 165));
  ASSERT_EQ(list->columnCount(), 2);
  EXPECT_EQ(list->headerItem()->text(0).toStdString(), "Server");
  EXPECT_EQ(list->headerItem()->text(1).toStdString(), "IP");
  EXPECT_EQ(list->columnWidth(0), 224);
  EXPECT_EQ(list->columnWidth(1), 128);
  EXPECT_FALSE(list->isHeaderHidden());
  EXPECT_EQ(list->editTriggers(), QAbstractItemView::NoEditTriggers);
  EXPECT_EQ(list->selectionBehavior(), QAbstractItemView::SelectRows);
  EXPECT_EQ(list->selectionMode(), QAbstractItemView::SingleSelection);
  EXPECT_FALSE(list->rootIsDecorated());
  EXPECT_FALSE(list->isSortingEnabled());
  EXPECT_EQ(list->RowCount(), 0);
}

TEST(StoredWindowTest, StatusBarPanels) {
  FormInFolder form;
  form->show();
  gui_testing::ProcessPendingEvents();
  TStatusBar* bar = form->stb_main;
  EXPECT_EQ(bar->geometry(), QRect(0, 165, 385, 19));
  ASSERT_EQ(bar->PanelCount(), 2);
  EXPECT_EQ(bar->Panel(0)->geometry(), QRect(0, 0, 128, 19));
  EXPECT_EQ(bar->Panel(1)->geometry(), QRect(128, 0, 257, 19)) << "the last panel reaches the edge";
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(bar->Panel(i)->frameShadow(), QFrame::Sunken);
    EXPECT_EQ(bar->Panel(i)->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignLeft);
  }
  EXPECT_THROW(bar->PanelText(2), EListError);
}

TEST(StoredWindowTest, ProgressPanel) {
  FormInFolder form;
  form->show();
  gui_testing::ProcessPendingEvents();
  QLabel* panel = form->pan_prg;
  EXPECT_EQ(panel->geometry(), QRect(100, 71, 185, 41));
  EXPECT_FALSE(panel->isVisible());
  EXPECT_EQ(panel->text().toStdString(), "Synchronizing...");
  EXPECT_EQ(panel->alignment(), Qt::AlignCenter);
  EXPECT_EQ(panel->frameShadow(), QFrame::Raised);
  EXPECT_EQ(panel->lineWidth(), 2);
  EXPECT_EQ(panel->font(), form->font());
}

TEST(StoredWindowTest, Components) {
  FormInFolder form;
  EXPECT_EQ(form->IdSNTP1->Port(), 123);
  EXPECT_EQ(form->Timer1->Interval(), 1000);
  EXPECT_TRUE(form->Timer1->OnTimer == TNotifyEvent(&*form, &TForm1::Timer1Timer));
}

struct MenuItemCase {
  const char* item;
  const char* caption;
  bool separator;
};

void ExpectItems(const QList<QAction*>& actions, const std::vector<MenuItemCase>& expected) {
  ASSERT_EQ(static_cast<std::size_t>(actions.size()), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const QAction* a = actions[static_cast<qsizetype>(i)];
    EXPECT_EQ(a->objectName().toStdString(), expected[i].item) << i;
    EXPECT_EQ(a->isSeparator() ? "-" : ProgramCaption(a).toStdString(), expected[i].caption) << i;
    EXPECT_EQ(a->isSeparator(), expected[i].separator) << i;
  }
}

TEST(StoredWindowTest, MenuBar) {
  FormInFolder form;
  ASSERT_EQ(form->MainMenu1, form->menuBar());
  const QList<QAction*> top = form->MainMenu1->actions();
  ASSERT_EQ(top.size(), 1);
  EXPECT_EQ(ProgramCaption(top[0]).toStdString(), "Main menu");
  EXPECT_EQ(top[0], form->Synchronizeit1->Action());
  ExpectItems(top[0]->menu()->actions(), {{"Synchronizeit2", "&Synchronize it !", false},
                                          {"N2", "-", true},
                                          {"Exit2", "Exit", false}});
  EXPECT_EQ(form->Synchronizeit2->Caption().toStdString(), "&Synchronize it !");
  EXPECT_EQ(form->Exit2->Caption().toStdString(), "Exit");
  EXPECT_EQ(form->N2->Caption().toStdString(), "-");
  EXPECT_EQ(form->N1->Caption().toStdString(), "-");
  EXPECT_TRUE(form->Synchronizeit2->OnClick == TNotifyEvent(&*form, &TForm1::Synchronizeit2Click));
  EXPECT_TRUE(form->Exit2->OnClick == TNotifyEvent(&*form, &TForm1::Exit2Click));
  for (QAction* a : top[0]->menu()->actions()) EXPECT_TRUE(a->shortcut().isEmpty());
}

TEST(StoredWindowTest, IconMenu) {
  FormInFolder form;
  ExpectItems(form->pop_task->Menu()->actions(), {{"Open1", "Open", false},
                                                  {"Synchronize1", "Synchronize !", false},
                                                  {"N1", "-", true},
                                                  {"Exit1", "Exit", false}});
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
  EXPECT_FALSE(form->pop_task->Menu()->isVisible());
}

// ---- Start-up ------------------------------------------------------------------------------------

TEST(StartUpTest, FillsTheListFromTheFileInTheCurrentFolder) {
  FormInFolder form(std::string("\xEF\xBB\xBFMain office\r\n192.0.2.10\r\n  Backup\r\n  198.51.100.7\r\n"
                                "Z\xFCrich\r\n\x80\xFF\r\nSpare\r\n"));
  ASSERT_EQ(form->lv_serv->RowCount(), 3);
  // One character a byte, shown in an 8-bit code page (Latin-1): the byte-order mark is three
  // characters at the start of the first name.
  EXPECT_EQ(form->lv_serv->Caption(0), QString::fromUtf8("\xC3\xAF\xC2\xBB\xC2\xBFMain office"));
  EXPECT_EQ(form->lv_serv->SubItem(0).toStdString(), "192.0.2.10");
  EXPECT_EQ(form->lv_serv->Caption(1).toStdString(), "  Backup");
  EXPECT_EQ(form->lv_serv->SubItem(1).toStdString(), "  198.51.100.7");
  EXPECT_EQ(form->lv_serv->Caption(2), QString::fromUtf8("Z\xC3\xBCrich"));
  EXPECT_EQ(form->lv_serv->SubItem(2), QString::fromUtf8("\xC2\x80\xC3\xBF"));
  EXPECT_EQ(form->lv_serv->topLevelItem(0)->columnCount(), 2);
}

TEST(StartUpTest, ClearsTheResultPanelAndStartsTheCountdown) {
  FormInFolder form;
  EXPECT_EQ(form->stb_main->PanelText(1).toStdString(), "");
  EXPECT_EQ(form->stb_main->PanelText(0).toStdString(), "") << "empty until the first tick";
  EXPECT_TRUE(form->Timer1->Enabled());
  EXPECT_EQ(form->CountdownRemaining(), 3600);
}

TEST(StartUpTest, ReadsAListLinkedFromElsewhere) {
  MessageBoxWatcher watcher;
  FormInFolder form([](const std::filesystem::path& list) {
    list_files::LinkToRegularFile(list, "Local\r\n127.0.0.1\r\n");
  });
  EXPECT_TRUE(watcher.Seen().empty());
  ASSERT_EQ(form->lv_serv->RowCount(), 1);
  EXPECT_EQ(form->lv_serv->Caption(0).toStdString(), "Local");
  EXPECT_EQ(form->lv_serv->SubItem(0).toStdString(), "127.0.0.1");
}

// Without a list the program can read (none, a folder, a FIFO, a device...) start-up ends at
// once with one error box, and the program runs on with an empty list.
class UnreadableListTest : public testing::TestWithParam<list_files::Unreadable> {};

TEST_P(UnreadableListTest, OneErrorBoxAtOnceThenAnEmptyListAndARunningCountdown) {
  MessageBoxWatcher watcher;
  const list_files::Watchdog watchdog;
  const auto started = std::chrono::steady_clock::now();
  FormInFolder form(GetParam().make);
  const auto took = std::chrono::steady_clock::now() - started;
  EXPECT_LT(took, std::chrono::seconds(2));
  ASSERT_EQ(watcher.Seen().size(), 1u);
  const auto& box = watcher.Seen()[0];
  EXPECT_EQ(box.title, Application->Title());
  EXPECT_EQ(box.text.toStdString(), "Cannot open file \"" +
                                        (form.Dir().Path() / "ntpservlist.ini").string() +
                                        "\". " + GetParam().systemText + ".");
  EXPECT_EQ(box.icon, QMessageBox::Critical);
  EXPECT_EQ(form->lv_serv->RowCount(), 0);
  EXPECT_EQ(form->stb_main->PanelText(1).toStdString(), "");
  EXPECT_TRUE(form->Timer1->Enabled());
  // The countdown runs: the first real tick comes about a second later.
  EXPECT_TRUE(gui_testing::WaitUntil(
      [&] { return form->stb_main->PanelText(0) == QStringLiteral("Rem. sec: 3599"); }));
  EXPECT_EQ(watcher.Seen().size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Lists, UnreadableListTest, testing::ValuesIn(list_files::kUnreadable),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(StartUpTest, LoadServerListEmptiesTheListFirst) {
  FormInFolder form(std::string("a\nb\n"));
  ASSERT_EQ(form->lv_serv->RowCount(), 1);
  std::filesystem::remove(form.Dir().Path() / "ntpservlist.ini");
  EXPECT_THROW(form->LoadServerList(), EFOpenError);
  EXPECT_EQ(form->lv_serv->RowCount(), 0);
}

// ---- The whole program: start, loop, close --------------------------------------------------------

enum class ClosePath { ExitMenuItem, ExitHandler, CloseRequest };

class ProgramTest : public testing::TestWithParam<ClosePath> {};

TEST_P(ProgramTest, StartsShownAndEndsWithExitCodeZeroAfterFormDestroy) {
  TApplication& app = gui_testing::TestApplication();
  if (app.Terminated()) GTEST_SKIP() << "the event loop has ended in this process already";
  gui_testing::ScopedWorkDir dir;
  dir.Write("ntpservlist.ini", "Local\n127.0.0.1\n");
  bool wasVisible = false;
  int rows = -1;
  QTimer::singleShot(0, [&] {
    ASSERT_NE(Form1, nullptr);
    wasVisible = Form1->isVisible();
    rows = Form1->lv_serv->RowCount();
    switch (GetParam()) {
      case ClosePath::ExitMenuItem: Form1->Exit2->Action()->trigger(); break;
      case ClosePath::ExitHandler: Form1->Exit2Click(nullptr); break;
      case ClosePath::CloseRequest: Form1->close(); break;  // close button, system menu, Alt+F4
    }
  });
  EXPECT_EQ(RunProgram(app), 0);
  EXPECT_TRUE(wasVisible) << "without the tray the window shows at start";
  EXPECT_EQ(rows, 1);
  EXPECT_TRUE(app.Terminated());
  EXPECT_EQ(Form1, nullptr);
  EXPECT_EQ(QCoreApplication::applicationVersion().toStdString(), "1.0.0.1");
}

std::string ClosePathName(ClosePath path) {
  switch (path) {
    case ClosePath::ExitMenuItem: return "ExitMenuItem";
    case ClosePath::ExitHandler: return "ExitHandler";
    case ClosePath::CloseRequest: return "CloseRequest";
  }
  return "?";
}

void PrintTo(ClosePath path, std::ostream* os) { *os << ClosePathName(path); }

INSTANTIATE_TEST_SUITE_P(ClosePaths, ProgramTest,
                         testing::Values(ClosePath::ExitMenuItem, ClosePath::ExitHandler,
                                         ClosePath::CloseRequest),
                         [](const auto& info) { return ClosePathName(info.param); });

}  // namespace
