#include "QtMenuAccelerators.h"

#include "MenuAccelerators.h"

#include <QAction>
#include <QEvent>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>
#include <QShortcut>
#include <QString>
#include <QVariant>
#include <QWidget>

#include <cstddef>
#include <string>
#include <vector>

namespace {

// On each action: the caption the program set, and the text shown for it after the last
// lettering. Comparing the shown text with the action's text tells whether the program has
// set a new caption since.
constexpr char kProgramCaptionProperty[] = "vesperonProgramCaption";
constexpr char kShownCaptionProperty[] = "vesperonShownCaption";
// On a menu or a bar whose lettering is already kept, so that it is tied to it only once.
constexpr char kKeptProperty[] = "vesperonAcceleratorsKept";

void LetterActions(const QList<QAction*>& actions) {
  std::vector<std::string> captions;
  captions.reserve(static_cast<std::size_t>(actions.size()));
  for (const QAction* action : actions)
    captions.push_back(action->isSeparator() ? std::string(kMenuSeparatorCaption)
                                             : ProgramCaption(action).toStdString());
  const std::vector<std::string> shown = WithAutomaticAccelerators(captions);
  for (qsizetype i = 0; i < actions.size(); ++i) {
    QAction* action = actions[i];
    if (action->isSeparator()) continue;
    const auto index = static_cast<std::size_t>(i);
    const QString text = QString::fromStdString(shown[index]);
    // The properties first: setting the text tells the menu, which may read the caption back.
    action->setProperty(kProgramCaptionProperty, QString::fromStdString(captions[index]));
    action->setProperty(kShownCaptionProperty, text);
    if (action->text() != text) action->setText(text);
  }
}

// The items of a menu or a bar; then each submenu's, which is shown (and lettered again) on its
// own.
void LetterItems(QWidget* menuOrBar) {
  const QList<QAction*> actions = menuOrBar->actions();
  LetterActions(actions);
  for (const QAction* action : actions)
    if (action->menu() != nullptr) KeepAutomaticAccelerators(action->menu());
}

// Ties the lettering to the menu's showing, or to the bar's changes, once only.
bool FirstTimeKept(QWidget* menuOrBar) {
  if (menuOrBar->property(kKeptProperty).toBool()) return false;
  menuOrBar->setProperty(kKeptProperty, true);
  return true;
}

// Keeps a menu bar's items lettered. The bar has no "about to show": its items are lettered
// again when they change, from the event loop, because the bar hears of an added item before it
// has taken it in and a text changed from inside that notice would reach it half-way.
class BarLettering : public QObject {
public:
  explicit BarLettering(QMenuBar* bar) : QObject(bar), bar_(bar) { bar_->installEventFilter(this); }

protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == bar_ && !lettering_ && !pending_ &&
        (event->type() == QEvent::ActionAdded || event->type() == QEvent::ActionChanged ||
         event->type() == QEvent::ActionRemoved)) {
      pending_ = true;
      QMetaObject::invokeMethod(
          this, [this] { Letter(); }, Qt::QueuedConnection);
    }
    return QObject::eventFilter(watched, event);
  }

private:
  void Letter() {
    pending_ = false;
    lettering_ = true;  // the texts set here change the bar's items too
    LetterItems(bar_);
    lettering_ = false;
  }

  QMenuBar* bar_;
  bool lettering_ = false;
  bool pending_ = false;
};

// F10 opens the bar's first menu that can be opened, as in the desktops' own programs. Qt has no
// such key of its own.
void OpenFirstMenuOnF10(QMenuBar* bar) {
  auto* f10 = new QShortcut(QKeySequence(Qt::Key_F10), bar);
  f10->setContext(Qt::WindowShortcut);
  QObject::connect(f10, &QShortcut::activated, bar, [bar] {
    for (QAction* action : bar->actions()) {
      if (action->menu() != nullptr && action->isVisible() && action->isEnabled()) {
        bar->setActiveAction(action);
        return;
      }
    }
  });
}

}  // namespace

QString ProgramCaption(const QAction* action) {
  const QVariant shown = action->property(kShownCaptionProperty);
  if (shown.isValid() && shown.toString() == action->text())
    return action->property(kProgramCaptionProperty).toString();
  return action->text();
}

void KeepAutomaticAccelerators(QMenuBar* bar) {
  const bool first = FirstTimeKept(bar);
  LetterItems(bar);
  if (first) {
    new BarLettering(bar);
    OpenFirstMenuOnF10(bar);
  }
}

void KeepAutomaticAccelerators(QMenu* menu) {
  if (FirstTimeKept(menu))
    QObject::connect(menu, &QMenu::aboutToShow, menu, [menu] { LetterItems(menu); });
  LetterItems(menu);
}
