/*
 * Implements the list view and status bar whose layout comes from dynamic properties. Setting
 * "columnWidths" or "panelWidths" is caught in event(), turned into integer widths, and applied:
 * the list's columns are reset, and the status bar's labels are rebuilt and placed. The status bar
 * places its labels again on every resize, so the last one keeps filling the remaining width.
 * Panel access goes through one bounds-checked lookup.
 */
#include "Controls.h"

#include "Exceptions.h"

#include <QDynamicPropertyChangeEvent>
#include <QHeaderView>
#include <QLabel>
#include <QStringList>

namespace {

constexpr char kColumnWidths[] = "columnWidths";
constexpr char kPanelWidths[] = "panelWidths";

std::vector<int> WidthsOf(const QVariant& value) {
  std::vector<int> widths;
  // An entry that is not a number becomes 0, as QString::toInt returns on failure.
  for (const QString& w : value.toStringList()) widths.push_back(w.toInt());
  return widths;
}

bool IsPropertyChange(QEvent* e, const char* name) {
  return e->type() == QEvent::DynamicPropertyChange &&
         static_cast<QDynamicPropertyChangeEvent*>(e)->propertyName() == name;
}

}  // namespace

// ---- TListView --------------------------------------------------------------------------------

TListView::TListView(QWidget* parent) : QTreeWidget(parent) {
  setUniformRowHeights(true);
  header()->setSectionsClickable(false);  // no handler and no sorting: a click does nothing
}

QString TListView::Caption(int row) const { return topLevelItem(row)->text(0); }
QString TListView::SubItem(int row) const { return topLevelItem(row)->text(1); }

void TListView::AddRow(const QString& caption, const QString& subItem) {
  auto* item = new QTreeWidgetItem(this);
  item->setText(0, caption);
  item->setText(1, subItem);
}

bool TListView::event(QEvent* e) {
  if (IsPropertyChange(e, kColumnWidths)) ApplyColumnWidths();
  // The base handler still runs, so the property change reaches Qt as usual.
  return QTreeWidget::event(e);
}

void TListView::ApplyColumnWidths() {
  const std::vector<int> widths = WidthsOf(property(kColumnWidths));
  // The column count follows the list length: {224, 128} gives two columns of 224 and 128 pixels,
  // and an empty list leaves no columns.
  setColumnCount(static_cast<int>(widths.size()));
  for (std::size_t i = 0; i < widths.size(); ++i)
    setColumnWidth(static_cast<int>(i), widths[i]);
}

// ---- TStatusBar -------------------------------------------------------------------------------

TStatusBar::TStatusBar(QWidget* parent) : QWidget(parent) {}

QLabel* TStatusBar::Panel(int index) const {
  if (index < 0 || index >= PanelCount())
    throw EListError("List index out of bounds (" + std::to_string(index) + ")");
  return panels_[static_cast<std::size_t>(index)];
}

QString TStatusBar::PanelText(int index) const { return Panel(index)->text(); }

void TStatusBar::SetPanelText(int index, const QString& text) { Panel(index)->setText(text); }

bool TStatusBar::event(QEvent* e) {
  if (IsPropertyChange(e, kPanelWidths)) {
    widths_ = WidthsOf(property(kPanelWidths));
    MakePanels();
  }
  return QWidget::event(e);
}

void TStatusBar::resizeEvent(QResizeEvent* e) {
  QWidget::resizeEvent(e);
  LayOutPanels();
}

void TStatusBar::MakePanels() {
  // Old labels are deleted before new ones are made, so setting the property again replaces the
  // panels rather than adding to them, and pointers returned earlier by Panel() no longer hold.
  for (QLabel* panel : panels_) delete panel;
  panels_.clear();
  for (std::size_t i = 0; i < widths_.size(); ++i) {
    auto* panel = new QLabel(this);
    panel->setObjectName(QStringLiteral("panel%1").arg(i));
    panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    panel->setLineWidth(1);
    panel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    panel->setIndent(2);
    panel->show();
    panels_.push_back(panel);
  }
  LayOutPanels();
}

void TStatusBar::LayOutPanels() {
  int left = 0;
  for (std::size_t i = 0; i < panels_.size(); ++i) {
    const bool last = i + 1 == panels_.size();
    // Panels sit left to right from x 0. With widths {128, 224} and a 385-pixel bar, the first is
    // 128 wide and the last takes 257, never less than 0.
    const int width = last ? std::max(0, this->width() - left) : widths_[i];
    panels_[i]->setGeometry(left, 0, width, height());
    left += width;
  }
}
