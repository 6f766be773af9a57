#include "Application.h"

#include "Exceptions.h"

#include <QEvent>
#include <QFile>
#include <QMessageBox>
#include <QWidget>

TApplication* Application = nullptr;

namespace {

QString ExecutablePath() {
  // Where the running executable lives, through the link the kernel keeps for it.
  const QString path = QFile::symLinkTarget(QStringLiteral("/proc/self/exe"));
  return path.isEmpty() ? QCoreApplication::applicationFilePath() : path;
}

}  // namespace

TApplication::TApplication(int& argc, char** argv) : QApplication(argc, argv) {
  Application = this;
  title_ = DeriveTitle(ExecutablePath());
  // The name only: a display name would be appended to every window title on some platforms.
  setApplicationName(title_);
  // The main window may be hidden in the notification area; only Terminate() ends the loop.
  setQuitOnLastWindowClosed(false);
}

TApplication::~TApplication() {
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
