#include "Application.h"

#include "Exceptions.h"

#include <QEvent>
#include <QFile>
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

}  // namespace

// By their default action these signals end the program on the spot: FormDestroy never runs and
// the exit status is the signal's. The handler writes to a pipe instead, and the event loop,
// woken by the pipe, closes the main window; nothing else is safe to do inside a handler.
class TApplication::TerminationSignals {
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
    while (::read(readEnd_, bytes, sizeof bytes) > 0) {
    }
    // As "Exit" does: the main window's accepted close ends the loop (see notify()).
    if (QWidget* form = application_.MainForm()) {
      form->close();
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

TApplication::TApplication(int& argc, char** argv) : QApplication(argc, argv) {
  Application = this;
  title_ = DeriveTitle(ExecutablePath());
  // The name only: a display name would be appended to every window title on some platforms.
  setApplicationName(title_);
  // The main window may be hidden in the notification area; only Terminate() ends the loop.
  setQuitOnLastWindowClosed(false);
  terminationSignals_ = std::make_unique<TerminationSignals>(*this);
}

TApplication::~TApplication() {
  terminationSignals_.reset();
  if (Application == this) Application = nullptr;
}

QString TApplication::DeriveTitle(const QString& executablePath) {
  QString name = executablePath.mid(executablePath.lastIndexOf(QLatin1Char('/')) + 1);
  const qsizetype dot = name.indexOf(QLatin1Char('.'));
  if (dot >= 0) name.truncate(dot);
  if (name.size() > 1) name = name.left(1) + name.mid(1).toLower();
  return name;
}

QString TApplication::WithFullStop(const QString& message) {
  if (!message.isEmpty() && message.back().unicode() > u'.') return message + QLatin1Char('.');
  return message;
}

int TApplication::Run() {
  if (showMainForm_ && mainForm_ != nullptr) mainForm_->show();
  if (terminated_) return 0;
  return exec();
}

void TApplication::Terminate() {
  terminated_ = true;
  quit();
}

void TApplication::BringToFront() {
  QWidget* window = activeWindow();
  if (window == nullptr) window = mainForm_;
  if (window == nullptr || !window->isVisible() || !window->isEnabled()) return;
  window->raise();
  window->activateWindow();
}

void TApplication::ShowException(const std::exception& error) {
  if (QWidget* grabber = QWidget::mouseGrabber()) grabber->releaseMouse();
  if (dynamic_cast<const EAbort*>(&error) != nullptr) return;
  const QString message = WithFullStop(QString::fromUtf8(error.what()));
  QMessageBox box(QMessageBox::Critical, title_, message, QMessageBox::Ok);
  box.exec();
}

bool TApplication::notify(QObject* receiver, QEvent* event) {
  try {
    const bool handled = QApplication::notify(receiver, event);
    // Closing the main window, by any path, ends the program.
    if (event->type() == QEvent::Close && event->isAccepted() && mainForm_ != nullptr &&
        receiver == mainForm_)
      Terminate();
    return handled;
  } catch (const std::exception& error) {
    ShowException(error);
  }
  return false;
}
