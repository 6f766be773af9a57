/*
 * Qt-backend helpers for GUI tests. MessageBoxWatcher uses a zero-interval timer to look at the
 * active modal widget whenever the event loop turns, including inside a box's own modal loop; it
 * records any visible QMessageBox and closes it. WaitUntil turns nested event loops in 10 ms
 * slices until a condition holds or a deadline passes. CountCloses adds an event filter, owned by
 * the form's window, that increments a shared counter. BareForm builds a minimal form and counts
 * its closes that way.
 */
#include "GuiTestSupport.h"

#include "QtNative.h"

#include <QAbstractButton>
#include <QMainWindow>
#include <QApplication>
#include <QDeadlineTimer>
#include <QEventLoop>

namespace gui_testing {

void PrepareTestToolkit() {
  // Run as ctest runs them even when started by hand: no display needed.
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
}

MessageBoxWatcher::MessageBoxWatcher() {
  TestApplication();
  timer_.setInterval(0);
  // Poll runs whenever the loop is idle, so a box is caught while its own exec() is running.
  QObject::connect(&timer_, &QTimer::timeout, [this] { Poll(); });
  timer_.start();
}

MessageBoxWatcher::~MessageBoxWatcher() { timer_.stop(); }

void MessageBoxWatcher::Poll() {
  auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
  // A box that is not yet visible is left for a later poll.
  if (box == nullptr || !box->isVisible()) return;
  SeenMessageBox seen;
  seen.title = box->windowTitle().toStdString();
  seen.text = box->text().toStdString();
  seen.icon = box->icon();
  for (QAbstractButton* button : box->buttons())
    seen.buttons.push_back(button->text().toStdString());
  seen.applicationModal = box->windowModality() == Qt::ApplicationModal;
  seen_.push_back(seen);
  // Clicking the first button, OK for the error box, ends the box's modal loop so the code under
  // test can return. A box with no buttons is rejected instead.
  if (!box->buttons().isEmpty()) box->buttons().front()->click();
  else box->reject();
}

bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  QDeadlineTimer deadline(limit.count());
  while (!done()) {
    // done() is checked once more after the deadline, so a condition met during the last slice
    // still counts.
    if (deadline.hasExpired()) return done();
    // Handles events for up to 10 ms, then looks again.
    QEventLoop loop;
    // The quit timer is tied to the loop, so it cannot fire into a later loop after this one is
    // destroyed.
    QTimer::singleShot(10, &loop, &QEventLoop::quit);
    loop.exec();
  }
  return true;
}

void ProcessPendingEvents() {
  QCoreApplication::sendPostedEvents();
  QCoreApplication::processEvents();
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
    // Returning false passes the event on, so counting never stops the close.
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
  // The window owns the filter and deletes it. The shared counter stays readable by the caller
  // even after that.
  window->installEventFilter(new CloseCounter(window, closes));
  return closes;
}

// The TForm base is built before closes_, so the native window already exists when CountCloses
// looks it up.
BareForm::BareForm() : TForm(BareDescription()), closes_(CountCloses(*this)) {}

}  // namespace gui_testing
