#include "Application.h"

#include "Exceptions.h"
#include "Forms.h"
#include "QtNative.h"
#include "QtWindowHandle.h"

#include <QApplication>
#include <QEvent>
#include <QFile>
#include <QMainWindow>
#include <QMessageBox>
#include <QSocketNotifier>
#include <QWidget>

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>

TApplication* Application = nullptr;

namespace {

QString ExecutablePath() {
  // Where the running executable lives, through the link the kernel keeps for it.
  const QString path = QFile::symLinkTarget(QStringLiteral("/proc/self/exe"));
  return path.isEmpty() ? QCoreApplication::applicationFilePath() : path;
}

constexpr std::array kTerminationSignals = {SIGTERM, SIGINT, SIGHUP};

// The pipe's write end, for the handler; -1 while no application listens.
volatile std::sig_atomic_t signalPipeWriteEnd = -1;

// Runs at any point of the program, so it only writes one byte: the event loop does the rest.
// A full pipe already holds a wake-up, so a failed write loses nothing.
void NoteTerminationSignal(int signalNumber) {
  const int savedErrno = errno;
  const auto byte = static_cast<unsigned char>(signalNumber);
  [[maybe_unused]] const ssize_t written = ::write(signalPipeWriteEnd, &byte, 1);
  errno = savedErrno;
}

// By their default action these signals end the program on the spot: FormDestroy never runs and
// the exit status is the signal's. The handler writes to a pipe instead, and the event loop,
// woken by the pipe, closes the main window; nothing else is safe to do inside a handler.
class TerminationSignals {
public:
  explicit TerminationSignals(TApplication& application) : application_(application) {
    int ends[2];
    // Without a pipe the signals keep their default action.
    if (::pipe2(ends, O_NONBLOCK | O_CLOEXEC) != 0) return;
    readEnd_ = ends[0];
    writeEnd_ = ends[1];
    signalPipeWriteEnd = writeEnd_;
    notifier_ = std::make_unique<QSocketNotifier>(readEnd_, QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] { Delivered(); });
    struct sigaction action {};
    action.sa_handler = NoteTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (std::size_t i = 0; i < kTerminationSignals.size(); ++i) {
      installed_[i] = ::sigaction(kTerminationSignals[i], &action, &previous_[i]) == 0;
      // A signal that the starter had ignored (nohup, a background job) stays ignored.
      if (installed_[i] && previous_[i].sa_handler == SIG_IGN) {
        ::sigaction(kTerminationSignals[i], &previous_[i], nullptr);
        installed_[i] = false;
      }
    }
  }

  ~TerminationSignals() {
    for (std::size_t i = 0; i < kTerminationSignals.size(); ++i)
      if (installed_[i]) ::sigaction(kTerminationSignals[i], &previous_[i], nullptr);
    signalPipeWriteEnd = -1;
    notifier_.reset();
    if (readEnd_ >= 0) ::close(readEnd_);
    if (writeEnd_ >= 0) ::close(writeEnd_);
  }

  TerminationSignals(const TerminationSignals&) = delete;
  TerminationSignals& operator=(const TerminationSignals&) = delete;

private:
  void Delivered() {
    unsigned char bytes[64];
    while (::read(readEnd_, bytes, sizeof bytes) > 0) {}
    // As "Exit" does: the main window's accepted close ends the loop (see notify()).
    if (TForm* form = application_.MainForm()) {
      form->Close();
      return;
    }
    // Before there is a main window, an error box at start-up runs a loop of its own, which
    // Terminate() cannot end: the box goes, and the main loop then ends as soon as it starts.
    application_.Terminate();
    if (QWidget* box = QApplication::activeModalWidget()) box->close();
  }

  TApplication& application_;
  int readEnd_ = -1;
  int writeEnd_ = -1;
  std::unique_ptr<QSocketNotifier> notifier_;
  std::array<struct sigaction, kTerminationSignals.size()> previous_{};
  std::array<bool, kTerminationSignals.size()> installed_{};
};

// Every event goes through notify(), so that an exception leaving a handler reaches the error
// display instead of ending the loop.
class EventLoop : public QApplication {
public:
  EventLoop(int& argc, char** argv, TApplication& owner)
      : QApplication(argc, argv), owner_(owner) {}

  bool notify(QObject* receiver, QEvent* event) override {
    try {
      const bool handled = QApplication::notify(receiver, event);
      // Closing the main window, by any path, ends the program.
      TForm* main = owner_.MainForm();
      if (event->type() == QEvent::Close && event->isAccepted() && main != nullptr &&
          receiver == NativeWindow(*main))
        owner_.Terminate();
      return handled;
    } catch (const std::exception& error) {
      owner_.ShowException(error);
    }
    return false;
  }

private:
  TApplication& owner_;
};

}  // namespace

struct TApplication::Native {
  std::unique_ptr<EventLoop> loop;
  std::unique_ptr<TerminationSignals> terminationSignals;
  IconHandle icon;
};

TApplication::TApplication(int& argc, char** argv) : native_(std::make_unique<Native>()) {
  native_->loop = std::make_unique<EventLoop>(argc, argv, *this);
  Application = this;
  title_ = DeriveTitle(FromQt(ExecutablePath()));
  // The name only: a display name would be appended to every window title on some platforms.
  QApplication::setApplicationName(ToQt(title_));
  // The main window may be hidden in the notification area; only Terminate() ends the loop.
  QApplication::setQuitOnLastWindowClosed(false);
  native_->terminationSignals = std::make_unique<TerminationSignals>(*this);
}

TApplication::~TApplication() {
  native_->terminationSignals.reset();
  if (Application == this) Application = nullptr;
  native_->loop.reset();
}

void TApplication::SetVersion(const std::string& version) {
  QApplication::setApplicationVersion(ToQt(version));
}

void TApplication::SetIcon(const std::string& resourceName) {
  native_->icon.icon = QIcon(QStringLiteral(":/") + ToQt(resourceName));
  QApplication::setWindowIcon(native_->icon.icon);
}

HICON TApplication::Icon() const { return &native_->icon; }
QIcon NativeIcon(HICON icon) { return icon != nullptr ? icon->icon : QIcon(); }

int TApplication::Run() {
  if (showMainForm_ && mainForm_ != nullptr) mainForm_->Show();
  if (terminated_) return 0;
  return QApplication::exec();
}

void TApplication::Terminate() {
  terminated_ = true;
  QApplication::quit();
}

void TApplication::BringToFront() {
  QWidget* window = QApplication::activeWindow();
  if (window == nullptr && mainForm_ != nullptr) window = NativeWindow(*mainForm_);
  if (window == nullptr || !window->isVisible() || !window->isEnabled()) return;
  window->raise();
  window->activateWindow();
}

void TApplication::ShowException(const std::exception& error) {
  if (QWidget* grabber = QWidget::mouseGrabber()) grabber->releaseMouse();
  if (dynamic_cast<const EAbort*>(&error) != nullptr) return;
  const QString message = ToQt(WithFullStop(error.what()));
  QMessageBox box(QMessageBox::Critical, ToQt(title_), message, QMessageBox::Ok);
  box.exec();
}
