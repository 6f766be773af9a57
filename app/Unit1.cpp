#include "Unit1.h"

#include "Application.h"
#include "Exceptions.h"
#include "ServerList.h"
#include "mirel_tasktools.h"
#include "qt/QtMenuAccelerators.h"
#include "ui_Unit1.h"

#include <QEvent>
#include <QFont>
#include <QLayout>
#include <QWindow>

TForm1* Form1 = nullptr;

namespace {

constexpr int kCountdownTicks = 3600;
constexpr int kTickIntervalMs = 1000;
constexpr int kReceiveTimeoutMs = 10000;
constexpr std::uint16_t kStoredSntpPort = 123;

constexpr int kCountdownPanel = 0;
constexpr int kResultPanel = 1;

const QString kSuccessText = QStringLiteral("New synchronized time is: ");
const QString kFailureText = QStringLiteral("Error: synchronizing have been failed !");
const QString kCountdownText = QStringLiteral("Rem. sec: ");

// Server list bytes are shown one character per byte, and a row's text gives back exactly the
// bytes of its line.
QString FromListBytes(const std::string& bytes) {
  return QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

std::string ToListBytes(const QString& text) { return text.toLatin1().toStdString(); }

CivilDateTime CivilFrom(const SYSTEMTIME& t) {
  return {t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond};
}

// Shows the progress panel and paints the window at once, since the run that follows blocks
// the event loop; hides the panel again however the run ends.
class ProgressPanelShown {
public:
  ProgressPanelShown(QWidget* panel, QWidget* window) : panel_(panel) {
    panel_->show();
    // An immediate repaint of the window leaves out some of its controls (a child shown just
    // now, the list's viewport and header), so every visible control is repainted itself, the
    // panel last, on top.
    window->repaint();
    for (QWidget* control : window->findChildren<QWidget*>())
      if (control != panel_ && !control->isWindow() && control->isVisible()) control->repaint();
    panel_->repaint();
  }
  ~ProgressPanelShown() { panel_->hide(); }
  ProgressPanelShown(const ProgressPanelShown&) = delete;
  ProgressPanelShown& operator=(const ProgressPanelShown&) = delete;

private:
  QWidget* panel_;
};

// The stored font, "MS Sans Serif", is rarely installed here. Fonts of the same narrow sans-serif
// build come first among its substitutes, so that the stored texts fit their panels; where none
// is installed the font configuration picks as usual.
void AddFontSubstitutes() {
  static const bool added = [] {
    QFont::insertSubstitutions(QStringLiteral("MS Sans Serif"),
                               {QStringLiteral("Liberation Sans"), QStringLiteral("Arimo"),
                                QStringLiteral("Nimbus Sans"), QStringLiteral("Arial")});
    return true;
  }();
  (void)added;
}

}  // namespace

TForm1::TForm1(QWidget* parent)
    : QMainWindow(parent), IdSNTP1(std::make_unique<TIdSNTP>()), ui_(std::make_unique<Ui::TForm1>()) {
  AddFontSubstitutes();
  ui_->setupUi(this);
  ApplyStoredWindowSettings();
  BindComponents();
  regional_ = RegionalSettings::FromLocale(locale());
  try {
    FormCreate(this);
  } catch (const std::exception& error) {
    if (Application != nullptr) Application->ShowException(error);
  }
}

TForm1::~TForm1() {
  hide();
  try {
    FormDestroy(this);
  } catch (const std::exception& error) {
    if (Application != nullptr) Application->ShowException(error);
  }
}

// What the form description cannot hold itself: the frame's buttons, the position, and a size
// fixed to the client area below the menu bar.
void TForm1::ApplyStoredWindowSettings() {
  setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
  layout()->setSizeConstraint(QLayout::SetFixedSize);
  move(property("storedPosition").toPoint());
}

void TForm1::BindComponents() {
  lv_serv = ui_->lv_serv;
  stb_main = ui_->stb_main;
  pan_prg = ui_->pan_prg;
  MainMenu1 = ui_->MainMenu1;

  IdSNTP1->SetPort(kStoredSntpPort);

  Timer1 = new TTimer(this);
  Timer1->SetInterval(kTickIntervalMs);
  Timer1->OnTimer = TNotifyEvent(this, &TForm1::Timer1Timer);

  Synchronizeit1 = new TMenuItem(ui_->Synchronizeit1->menuAction(), this);
  Synchronizeit2 = new TMenuItem(ui_->Synchronizeit2, this);
  N2 = new TMenuItem(ui_->N2, this);
  Exit2 = new TMenuItem(ui_->Exit2, this);
  Synchronizeit2->OnClick = TNotifyEvent(this, &TForm1::Synchronizeit2Click);
  Exit2->OnClick = TNotifyEvent(this, &TForm1::Exit2Click);

  pop_task = new TPopupMenu(ui_->pop_task, this);
  Open1 = pop_task->Items(0);
  Synchronize1 = pop_task->Items(1);
  N1 = pop_task->Items(2);
  Exit1 = pop_task->Items(3);
  // The icon menu's "Synchronize !" runs what the main menu's "&Synchronize it !" runs.
  Synchronize1->OnClick = TNotifyEvent(this, &TForm1::Synchronizeit2Click);
  KeepAutomaticAccelerators(MainMenu1);
  KeepAutomaticAccelerators(ui_->pop_task);
}

void TForm1::FormCreate(TObject* /*Sender*/) {
  InstallTaskIcon(this, pop_task, 0, 3);
  stb_main->SetPanelText(kResultPanel, QString());
  RestartCountdown();
  LoadServerList();
}

void TForm1::FormDestroy(TObject* /*Sender*/) { RemoveTaskIcon(); }

void TForm1::WMSysCommand(TMessage& Message) {
  if (Message.WParam == SC_MINIMIZE) return;
  DefaultHandler(Message);
}

void TForm1::Exit2Click(TObject* /*Sender*/) { close(); }

void TForm1::Synchronizeit2Click(TObject* /*Sender*/) { Button1Click(nullptr); }

void TForm1::LoadServerList() {
  lv_serv->Clear();
  const std::vector<ServerEntry> entries =
      PairServerLines(SplitLines(ReadServerListFile(kServerListFileName)));
  for (const ServerEntry& entry : entries)
    lv_serv->AddRow(FromListBytes(entry.name), FromListBytes(entry.address));
}

void TForm1::Button1Click(TObject* /*Sender*/) {
  const ProgressPanelShown progress(pan_prg, this);
  const int rows = lv_serv->RowCount();
  for (int i = 0; i < rows; ++i) {
    IdSNTP1->SetHost(TrimControlChars(ToListBytes(lv_serv->SubItem(i))));
    IdSNTP1->SetReceiveTimeout(kReceiveTimeoutMs);
    if (IdSNTP1->SyncClock()) {
      const CivilDateTime now = CivilFrom(SplitLocalDateTime(LocalNow()));
      stb_main->SetPanelText(kResultPanel, kSuccessText + DateTimeText(regional_, now));
      break;
    }
    stb_main->SetPanelText(kResultPanel, kFailureText);
  }
}

void TForm1::RestartCountdown() {
  Timer1->SetEnabled(false);
  RemainingSeconds = kCountdownTicks;
  Timer1->SetEnabled(true);
}

void TForm1::Timer1Timer(TObject* /*Sender*/) {
  if (RemainingSeconds > 0) {
    --RemainingSeconds;
  } else {
    RestartCountdown();
    Button1Click(nullptr);
  }
  stb_main->SetPanelText(kCountdownPanel, kCountdownText + QString::number(RemainingSeconds));
}

void TForm1::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  if (!framePlaced_ && windowHandle() != nullptr) windowHandle()->installEventFilter(this);
}

// The stored position is that of the window's outer corner, frame included. The window
// manager's frame is known only once the window is on the screen, so the first exposure moves
// the frame there.
bool TForm1::eventFilter(QObject* watched, QEvent* event) {
  QWindow* window = windowHandle();
  if (watched == window && event->type() == QEvent::Expose && window->isExposed() &&
      !framePlaced_) {
    framePlaced_ = true;
    window->removeEventFilter(this);
    window->setFramePosition(property("storedPosition").toPoint());
  }
  return QMainWindow::eventFilter(watched, event);
}

void TForm1::changeEvent(QEvent* event) {
  if (event->type() == QEvent::LocaleChange) regional_ = RegionalSettings::FromLocale(locale());
  QMainWindow::changeEvent(event);
}
