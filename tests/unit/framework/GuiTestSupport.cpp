#include "GuiTestSupport.h"

#include "QtNative.h"

#include <QAbstractButton>
#include <QMainWindow>
#include <QApplication>
#include <QDeadlineTimer>
#include <QEventLoop>

#include <cstdlib>
#include <fstream>

namespace gui_testing {

TApplication& TestApplication() {
  static int argc = 1;
  static char name[] = "vesperon_gui_tests";
  static char* argv[] = {name, nullptr};
  // Run as ctest runs them even when started by hand: no display needed.
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  static TApplication* application = Application != nullptr ? Application
                                                            : new TApplication(argc, argv);
  return *application;
}

MessageBoxWatcher::MessageBoxWatcher() {
  TestApplication();
  timer_.setInterval(0);
  QObject::connect(&timer_, &QTimer::timeout, [this] { Poll(); });
  timer_.start();
}

MessageBoxWatcher::~MessageBoxWatcher() { timer_.stop(); }

void MessageBoxWatcher::Poll() {
  auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
  if (box == nullptr || !box->isVisible()) return;
  SeenMessageBox seen;
  seen.title = box->windowTitle().toStdString();
  seen.text = box->text().toStdString();
  seen.icon = box->icon();
  for (QAbstractButton* button : box->buttons())
    seen.buttons.push_back(button->text().toStdString());
  seen.applicationModal = box->windowModality() == Qt::ApplicationModal;
  seen_.push_back(seen);
  if (!box->buttons().isEmpty())
    box->buttons().front()->click();
  else
    box->reject();
}

bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  QDeadlineTimer deadline(limit.count());
  while (!done()) {
    if (deadline.hasExpired()) return done();
    // Handles events for up to 10 ms, then looks again.
    QEventLoop loop;
    QTimer::singleShot(10, &loop, &QEventLoop::quit);
    loop.exec();
  }
  return true;
}

void ProcessPendingEvents() {
  QCoreApplication::sendPostedEvents();
  QCoreApplication::processEvents();
}

ScopedWorkDir::ScopedWorkDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "vesperon-test-XXXXXX").string();
  path_ = ::mkdtemp(pattern.data());
  previous_ = std::filesystem::current_path();
  std::filesystem::current_path(path_);
}

ScopedWorkDir::~ScopedWorkDir() {
  std::error_code ignored;
  std::filesystem::current_path(previous_, ignored);
  std::filesystem::remove_all(path_, ignored);
}

void ScopedWorkDir::Write(const std::string& name, const std::string& bytes) const {
  std::ofstream(path_ / name, std::ios::binary) << bytes;
}

namespace {

// Counts the close events that reach a window, and lets them go on.
class CloseCounter : public QObject {
public:
  CloseCounter(QObject* parent, std::shared_ptr<int> closes)
      : QObject(parent), closes_(std::move(closes)) {}

protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Close) ++*closes_;
    return false;
  }

private:
  std::shared_ptr<int> closes_;
};

FormDescription BareDescription() {
  FormDescription d;
  d.name = "BareForm";
  d.caption = "Bare";
  d.clientWidth = 100;
  d.clientHeight = 50;
  return d;
}

}  // namespace

std::shared_ptr<int> CountCloses(const TForm& form) {
  auto closes = std::make_shared<int>(0);
  QMainWindow* window = NativeWindow(form);
  window->installEventFilter(new CloseCounter(window, closes));
  return closes;
}

BareForm::BareForm() : TForm(BareDescription()), closes_(CountCloses(*this)) {}

}  // namespace gui_testing
