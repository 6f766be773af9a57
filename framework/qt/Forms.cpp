// Forms over Qt Widgets: a QMainWindow with a fixed client area, the controls placed at their
// stored bounds, the menu bar and the pop-up menus, all from the form's description.
#include "Forms.h"

#include "ListIndex.h"
#include "QtMenuNative.h"
#include "QtMenuAccelerators.h"
#include "QtNative.h"
#include "QtWindowHandle.h"

#include <QAbstractTableModel>
#include <QEvent>
#include <QFont>
#include <QHeaderView>
#include <QLabel>
#include <QLayout>
#include <QMainWindow>
#include <QMenuBar>
#include <QTreeView>
#include <QWindow>

#include <algorithm>
#include <map>

namespace {

QRect ToRect(const Bounds& b) { return QRect(b.left, b.top, b.width, b.height); }

// A stored font is often not installed here ("MS Sans Serif"); fonts of the same narrow
// sans-serif build come first among its substitutes, so that the stored texts fit their panels.
void AddFontSubstitutes() {
  static const bool added = [] {
    QFont::insertSubstitutions(QStringLiteral("MS Sans Serif"),
                               {QStringLiteral("Liberation Sans"), QStringLiteral("Arimo"),
                                QStringLiteral("Nimbus Sans"), QStringLiteral("Arial")});
    return true;
  }();
  (void)added;
}

// The rows of a list view: the form's data, asked for only what is shown.
class ListModel : public QAbstractTableModel {
public:
  explicit ListModel(std::vector<QString> headers, QObject* parent)
      : QAbstractTableModel(parent), headers_(std::move(headers)) {}

  void Reset(int rows, TListView::CellText text) {
    beginResetModel();
    rows_ = rows;
    text_ = std::move(text);
    endResetModel();
  }
  std::string Cell(int row, int column) const {
    return text_ && row >= 0 && row < rows_ ? text_(row, column) : std::string();
  }

  int rowCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : rows_; }
  int columnCount(const QModelIndex& parent) const override {
    return parent.isValid() ? 0 : static_cast<int>(headers_.size());
  }
  QVariant data(const QModelIndex& index, int role) const override {
    if (role != Qt::DisplayRole || !index.isValid()) return {};
    return ToQt(Cell(index.row(), index.column()));
  }
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 ||
        section >= static_cast<int>(headers_.size()))
      return {};
    return headers_[static_cast<std::size_t>(section)];
  }

private:
  std::vector<QString> headers_;
  int rows_ = 0;
  TListView::CellText text_;
};

// The form's window. A hidden window has only what it needs to exist (its handle, its menus'
// items); its widgets, and with them every font and layout, are made when it is first shown, so
// that a program that starts in the notification area pays for none of it. The frame is placed at
// the stored corner once the window manager's frame is known.
class FormWindow : public QMainWindow {
public:
  FormWindow(TForm* form, const FormDescription& d, std::function<void()> build)
      : form_(form), corner_(d.left, d.top), build_(std::move(build)) {}

  void setVisible(bool visible) override {
    if (visible) build_();
    QMainWindow::setVisible(visible);
  }

protected:
  void showEvent(QShowEvent* e) override {
    QMainWindow::showEvent(e);
    if (!framePlaced_ && windowHandle() != nullptr) windowHandle()->installEventFilter(this);
  }
  bool eventFilter(QObject* watched, QEvent* e) override {
    QWindow* window = windowHandle();
    if (watched == window && e->type() == QEvent::Expose && window->isExposed() && !framePlaced_) {
      framePlaced_ = true;
      window->removeEventFilter(this);
      window->setFramePosition(corner_);
    }
    return QMainWindow::eventFilter(watched, e);
  }
  void changeEvent(QEvent* e) override {
    if (e->type() == QEvent::LocaleChange) form_->RegionalSettingsChanged();
    QMainWindow::changeEvent(e);
  }

private:
  TForm* form_;
  QPoint corner_;
  std::function<void()> build_;
  bool framePlaced_ = false;
};

QLabel* MakeStatusPanel(QWidget* bar, std::size_t index) {
  auto* panel = new QLabel(bar);
  panel->setObjectName(QStringLiteral("panel%1").arg(index));
  panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  panel->setLineWidth(1);
  panel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  panel->setIndent(2);
  return panel;
}

}  // namespace

// ---- Controls
// ------------------------------------------------------------------------------------ Each control
// keeps what it shows; its widget, once made, shows it. `build` makes the form's widgets when they
// are asked for before the form was shown.

struct TListView::Native {
  ListViewDescription description;
  ListModel* model = nullptr;  // owned by the form's window, made at once: it is the data's view
  QTreeView* view = nullptr;
  std::function<void()> build;
};

TListView::TListView(std::unique_ptr<Native> native) : native_(std::move(native)) {}
TListView::~TListView() = default;
void TListView::SetRows(int rows, CellText text) { native_->model->Reset(rows, std::move(text)); }
int TListView::RowCount() const { return native_->model->rowCount({}); }
std::string TListView::Cell(int row, int column) const { return native_->model->Cell(row, column); }
int TListView::ColumnCount() const { return native_->model->columnCount({}); }
std::string TListView::ColumnCaption(int column) const {
  return FromQt(native_->model->headerData(column, Qt::Horizontal, Qt::DisplayRole).toString());
}
QTreeView* NativeView(const TListView& view) {
  view.native().build();
  return view.native().view;
}

struct TStatusBar::Native {
  StatusBarDescription description;
  QWidget* bar = nullptr;
  std::vector<QLabel*> panels;
  std::function<void()> build;
};

TStatusBar::TStatusBar(std::unique_ptr<Native> native, std::size_t panels)
    : native_(std::move(native)), texts_(panels) {}
TStatusBar::~TStatusBar() = default;
void TStatusBar::ShowPanelText(std::size_t index) {
  if (!native_->panels.empty()) native_->panels[index]->setText(ToQt(texts_[index]));
}
QWidget* NativeStatusBar(const TStatusBar& bar) {
  bar.native().build();
  return bar.native().bar;
}
QLabel* NativePanel(const TStatusBar& bar, int index) {
  const std::size_t i = CheckedListIndex(index, bar.PanelCount());
  bar.native().build();
  return bar.native().panels[i];
}

struct TPanel::Native {
  PanelDescription description;
  bool visible = false;
  QLabel* label = nullptr;
  std::function<void()> build;
};

TPanel::TPanel(std::unique_ptr<Native> native) : native_(std::move(native)) {}
TPanel::~TPanel() = default;
std::string TPanel::Caption() const { return native_->description.caption; }
// Visible as the program set it; on the screen only while the window is too.
bool TPanel::Visible() const {
  return native_->visible && native_->label != nullptr && native_->label->isVisible();
}
void TPanel::Show() {
  native_->visible = true;
  if (native_->label != nullptr) native_->label->show();
}
void TPanel::Hide() {
  native_->visible = false;
  if (native_->label != nullptr) native_->label->hide();
}
QLabel* NativePanel(const TPanel& panel) {
  panel.native().build();
  return panel.native().label;
}

// ---- The form
// --------------------------------------------------------------------------------------

struct TForm::Native {
  FormDescription description;
  bool built = false;
  // The components go after the window (declared before it), which owns their widgets.
  FormComponents components;
  WindowHandle handle;
  mutable IconHandle icon;
  std::unique_ptr<FormWindow> window;

  void Build();
  void BuildListView(TListView::Native& n, QWidget* client);
  void BuildStatusBar(const TStatusBar& statusBar, QWidget* client);
  void BuildPanel(TPanel::Native& n, QWidget* client);
};

void TForm::Native::BuildListView(TListView::Native& n, QWidget* client) {
  const ListViewDescription& d = n.description;
  QTreeView* view = n.view = new QTreeView(client);
  view->setObjectName(ToQt(d.name));
  view->setGeometry(ToRect(d.bounds));
  view->setModel(n.model);
  view->setUniformRowHeights(true);
  view->setRootIsDecorated(false);
  view->setItemsExpandable(false);
  view->setSortingEnabled(false);
  view->setEditTriggers(QAbstractItemView::NoEditTriggers);
  view->setSelectionMode(QAbstractItemView::SingleSelection);
  view->setSelectionBehavior(QAbstractItemView::SelectRows);
  view->header()->setStretchLastSection(false);
  view->header()->setSectionsClickable(false);  // no handler and no sorting: a click does nothing
  for (std::size_t i = 0; i < d.columns.size(); ++i)
    view->setColumnWidth(static_cast<int>(i), d.columns[i].width);
}

void TForm::Native::BuildStatusBar(const TStatusBar& statusBar, QWidget* client) {
  TStatusBar::Native& n = statusBar.native();
  const StatusBarDescription& d = n.description;
  n.bar = new QWidget(client);
  n.bar->setObjectName(ToQt(d.name));
  n.bar->setGeometry(ToRect(d.bounds));
  int left = 0;
  for (std::size_t i = 0; i < d.panelWidths.size(); ++i) {
    const bool last = i + 1 == d.panelWidths.size();
    const int width = last ? std::max(0, d.bounds.width - left) : d.panelWidths[i];
    QLabel* panel = MakeStatusPanel(n.bar, i);
    panel->setGeometry(left, 0, width, d.bounds.height);
    panel->setText(ToQt(statusBar.PanelText(static_cast<int>(i))));
    n.panels.push_back(panel);
    left += width;
  }
}

void TForm::Native::BuildPanel(TPanel::Native& n, QWidget* client) {
  const PanelDescription& d = n.description;
  QLabel* label = n.label = new QLabel(ToQt(d.caption), client);
  label->setObjectName(ToQt(d.name));
  label->setGeometry(ToRect(d.bounds));
  label->setAutoFillBackground(true);
  label->setFrameStyle(QFrame::Panel | QFrame::Raised);
  label->setLineWidth(d.bevelWidth);
  label->setAlignment(Qt::AlignCenter);
  label->setVisible(n.visible);
}

// The widgets of the client area and the menu bar, once.
void TForm::Native::Build() {
  if (built) return;
  built = true;
  const FormDescription& d = description;
  auto* client = new QWidget(window.get());
  client->setObjectName(QStringLiteral("client"));
  client->setFixedSize(d.clientWidth, d.clientHeight);
  window->setCentralWidget(client);
  for (auto& [name, view] : components.listViews) BuildListView(view->native(), client);
  for (auto& [name, bar] : components.statusBars) BuildStatusBar(*bar, client);
  for (auto& [name, panel] : components.panels) BuildPanel(panel->native(), client);
  QMenuBar* bar = window->menuBar();
  AttachMainMenu(*components.mainMenu, bar);
  KeepAutomaticAccelerators(bar);
  window->layout()->setSizeConstraint(QLayout::SetFixedSize);
}

TForm::TForm(const FormDescription& d) : native_(std::make_unique<Native>()) {
  AddFontSubstitutes();
  Native& n = *native_;
  n.description = d;
  n.window = std::make_unique<FormWindow>(this, d, [&n] { n.Build(); });
  FormWindow* window = n.window.get();
  n.handle = WindowHandle{window, this};
  window->setObjectName(ToQt(d.name));
  window->setWindowTitle(ToQt(d.caption));
  window->setFont(QFont(ToQt(d.fontFamily), d.fontPointSize));
  if (!d.icon.empty()) window->setWindowIcon(QIcon(QStringLiteral(":/") + ToQt(d.icon)));
  // A fixed frame with the system menu and minimise, and no maximise.
  window->setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                         Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
  window->move(d.left, d.top);

  // The controls' widgets are made with the window's, at its first showing.
  const auto build = [&n] { n.Build(); };
  BuildControls(
      d, n.components,
      [&](const ListViewDescription& listView) {
        auto native = std::make_unique<TListView::Native>();
        native->description = listView;
        std::vector<QString> headers;
        for (const auto& column : listView.columns) headers.push_back(ToQt(column.caption));
        native->model = new ListModel(std::move(headers), window);
        native->build = build;
        return native;
      },
      [&](const StatusBarDescription& statusBar) {
        auto native = std::make_unique<TStatusBar::Native>();
        native->description = statusBar;
        native->build = build;
        return native;
      },
      [&](const PanelDescription& panel) {
        auto native = std::make_unique<TPanel::Native>();
        native->description = panel;
        native->visible = panel.visible;
        native->build = build;
        return native;
      });
  n.components.mainMenu =
      BuildMainMenu(d.mainMenuName, d.mainMenu, window, n.components.items, build);
  for (const auto& popup : d.popupMenus) {
    n.components.popupMenus[popup.name] = BuildPopupMenu(popup, window, n.components.items);
    KeepAutomaticAccelerators(NativeMenu(*n.components.popupMenus[popup.name]));
  }
}

TForm::~TForm() {
  native_->window.reset();  // the widgets go first; the components no longer reach them
}

HWND TForm::Handle() const { return &native_->handle; }
std::string TForm::Caption() const { return FromQt(native_->window->windowTitle()); }

HICON TForm::Icon() const {
  native_->icon.icon = native_->window->windowIcon();
  return &native_->icon;
}

void TForm::Show() {
  native_->window->show();
  native_->window->raise();
}

void TForm::Hide() { native_->window->hide(); }
bool TForm::Visible() const { return native_->window->isVisible(); }
void TForm::Close() { native_->window->close(); }

void TForm::Repaint() {
  if (!native_->built) return;  // never shown: nothing on the screen to paint
  // An immediate repaint of the window leaves out some of its controls (a child shown just now,
  // the list's viewport and header), so every visible control is repainted itself, the panels
  // last, on top.
  QMainWindow* window = native_->window.get();
  std::vector<QWidget*> panels;
  for (const auto& [name, panel] : native_->components.panels)
    panels.push_back(NativePanel(*panel));
  const auto isPanel = [&](QWidget* w) {
    return std::find(panels.begin(), panels.end(), w) != panels.end();
  };
  window->repaint();
  for (QWidget* control : window->findChildren<QWidget*>())
    if (!control->isWindow() && control->isVisible() && !isPanel(control)) control->repaint();
  for (QWidget* panel : panels)
    if (panel->isVisible()) panel->repaint();
}

FormComponents& ComponentsOf(const TForm& form) { return form.native().components; }

RegionalSettings TForm::Regional() const { return RegionalSettingsFrom(native_->window->locale()); }

void TForm::WMSysCommand(TMessage& Message) { DefaultHandler(Message); }

void TForm::DefaultHandler(TMessage& Message) {
  Message.Result = DefWindowProc(Handle(), Message.Msg, Message.WParam, Message.LParam);
}

QMainWindow* NativeWindow(const TForm& form) { return form.native().window.get(); }
QWidget* NativeWidget(HWND window) { return window != nullptr ? window->widget : nullptr; }
TForm* FormOf(HWND window) { return window != nullptr ? window->form : nullptr; }
