// The yardstick for the tray program's idle cost: a bare Qt program with a notification-area
// icon, a menu with one entry, a hidden window and a one-second timer that writes a label, the
// same moving parts the real program has at rest.
#include <QAction>
#include <QApplication>
#include <QIcon>
#include <QLabel>
#include <QMenu>
#include <QPixmap>
#include <QSystemTrayIcon>
#include <QTimer>

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  application.setQuitOnLastWindowClosed(false);

  QPixmap picture(32, 32);
  picture.fill(Qt::darkCyan);
  QLabel window;  // never shown, like the main window at start
  QMenu menu;
  menu.addAction(QStringLiteral("Exit"), &application, &QApplication::quit);
  QSystemTrayIcon icon{QIcon(picture)};
  icon.setToolTip(QStringLiteral("Bare_tray"));
  icon.setContextMenu(&menu);
  icon.show();

  int remaining = 3600;
  QTimer tick;
  QObject::connect(&tick, &QTimer::timeout, &window,
                   [&] { window.setText(QString::number(--remaining)); });
  tick.start(1000);
  return application.exec();
}
