/*
 * Builds the shared harness for the Qt tray tests. A global test environment makes the application
 * object before the first test, and TestForm builds a window from a fixed form description and
 * takes its icon menu from the "pop_task" popup. TrayTest::SetUp gives each test a new TestForm
 * whose window procedure is swapped for RecordingWndProc. TearDown removes any installed icon and
 * clears the tray globals while the form still exists, then drops the form.
 */
#include "TrayTestSupport.h"

#include "Application.h"
#include "GuiTestSupport.h"
#include "mirel_tasktools.h"

#include <QApplication>
#include <QCloseEvent>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QSystemTrayIcon>

namespace tray_test {

namespace {

// The application object before the first test (TestApplication.h).
[[maybe_unused]] ::testing::Environment* const kApplication =
    ::testing::AddGlobalTestEnvironment(new gui_testing::ApplicationFirst);

QIcon SmallIcon() {
  QPixmap pixmap(32, 32);
  pixmap.fill(Qt::darkCyan);
  QPainter painter(&pixmap);
  painter.fillRect(8, 8, 16, 16, Qt::yellow);
  return QIcon(pixmap);
}

}  // namespace

// The "-" caption makes the third item the separator between "Synchronize !" and "Exit".
FormDescription TestFormDescription() {
  FormDescription d;
  d.name = "TestForm";
  d.caption = "Vesperon";
  d.clientWidth = 385;
  d.clientHeight = 184;
  d.popupMenus = {{"pop_task",
                   {{"Open1", "Open", {}},
                    {"Synchronize1", "Synchronize !", {}},
                    {"N1", "-", {}},
                    {"Exit1", "Exit", {}}}}};
  return d;
}

// pop_task is set in the initialiser list from the description's popup, so it is ready when the
// body takes its native menu.
TestForm::TestForm(bool handles)
    : SysCommandForm(TestFormDescription(), handles),
      pop_task(PopupMenu("pop_task")),
      closes_(gui_testing::CountCloses(*this)) {
  window()->setWindowIcon(SmallIcon());
  menu = NativeMenu(*pop_task);
}

ModalWatch::ModalWatch() {
  // Fires only inside a nested event loop, such as the one a message box runs.
  timer_.setInterval(0);
  QObject::connect(&timer_, &QTimer::timeout, [this] {
    if (QWidget* modal = QApplication::activeModalWidget()) {
      ++seen;
      modal->close();
    }
  });
  timer_.start();
}

// ASSERT macros return early from SetUp, so a failed check leaves form null; TearDown allows for
// that.
void TrayTest::SetUp() {
  ASSERT_NE(Application, nullptr);
  ASSERT_FALSE(TaskIconAdded) << "a previous test left the icon installed";
  OverrideNotificationArea(NotificationArea::XEmbed);
  Application->SetTitle("Vesperon");
  Application->SetShowMainForm(true);
  recorded.clear();
  form = std::make_unique<TestForm>();
  SetWindowLong(form->Handle(), GWL_WNDPROC, &RecordingWndProc);
}

void TrayTest::TearDown() {
  if (form) form->menu->hide();
  if (TaskIconAdded) RemoveTaskIcon();
  delete TaskIconMessage;
  TaskIconMessage = nullptr;
  TaskMainForm = nullptr;
  PrevWndProc = nullptr;
  form.reset();
  // Clearing the override last lets the next test start from the default notification area.
  OverrideNotificationArea(std::nullopt);
}

void TrayTest::Install() { InstallTaskIcon(form.get(), form->pop_task, 0, 3); }

QSystemTrayIcon* TrayTest::Icon() const { return FindNotifyIcon(form->Handle(), 1); }

void TrayTest::Activate(int reason) const {
  QSystemTrayIcon* icon = Icon();
  ASSERT_NE(icon, nullptr);
  // Emits the signal directly, skipping any platform input, so the unit's slot runs at once on
  // this thread.
  emit icon->activated(static_cast<QSystemTrayIcon::ActivationReason>(reason));
}

}  // namespace tray_test
