// A one-line text that changes often (progress, counts, the last error)
// without laying out what is around it again: a label inside a holder that
// keeps one size whatever the text, so that a new text repaints the line alone
// rather than the pane and the tabs it sits in. A text wider than the line is
// cut at its end and shown whole as the line's tool tip.
#pragma once

#include <QLabel>
#include <QWidget>

namespace kelvast::workbench {

class TStatusLine : public QWidget {
  Q_OBJECT

 public:
  // The label carries the name (tests and the window find it by it).
  explicit TStatusLine(const QString& objectName, QWidget* parent = nullptr);
  void setText(const QString& text);
  QString text() const { return FLabel->text(); }
  QLabel* Label() const { return FLabel; }

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void Fit();
  QLabel* FLabel;
};

}  // namespace kelvast::workbench
