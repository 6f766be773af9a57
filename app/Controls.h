// The window's list view and status bar: the two controls whose stored settings Qt's form
// description cannot hold as plain properties (column widths, status panels). Both take those
// settings from dynamic properties of the form description as they are set.
#pragma once

#include <QString>
#include <QTreeWidget>
#include <QWidget>

#include <vector>

class QLabel;

// A report-style list: one row per item, the caption in column 0, sub-items in the columns after
// it. Dynamic property "columnWidths" (a list of pixel widths) sets the column count and widths.
class TListView : public QTreeWidget {
  Q_OBJECT
public:
  explicit TListView(QWidget* parent = nullptr);

  int RowCount() const { return topLevelItemCount(); }
  QString Caption(int row) const;
  QString SubItem(int row) const;  // the row's one sub-item, in column 1
  void Clear() { clear(); }
  void AddRow(const QString& caption, const QString& subItem);

protected:
  bool event(QEvent* e) override;

private:
  void ApplyColumnWidths();
};

// A status bar of side-by-side text panels with lowered bevels. Dynamic property "panelWidths"
// (a list of pixel widths) makes one panel per width; the last one reaches to the right edge
// whatever its stored width.
class TStatusBar : public QWidget {
  Q_OBJECT
public:
  explicit TStatusBar(QWidget* parent = nullptr);

  int PanelCount() const { return static_cast<int>(panels_.size()); }
  // Both raise EListError for a panel that does not exist.
  QString PanelText(int index) const;
  // Takes effect at the next paint, as any label change does.
  void SetPanelText(int index, const QString& text);
  QLabel* Panel(int index) const;

protected:
  bool event(QEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;

private:
  void MakePanels();
  void LayOutPanels();

  std::vector<int> widths_;
  std::vector<QLabel*> panels_;
};
