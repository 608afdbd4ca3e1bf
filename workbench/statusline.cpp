#include "workbench/statusline.h"

#include <QFontMetrics>
#include <algorithm>

namespace kelvast::workbench {

TStatusLine::TStatusLine(const QString& objectName, QWidget* parent)
    : QWidget(parent), FLabel(new QLabel(this)) {
  FLabel->setObjectName(objectName);
  FLabel->setTextFormat(Qt::PlainText);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void TStatusLine::setText(const QString& text) {
  if (text == FLabel->text()) return;
  FLabel->setText(text);
  Fit();
}

// Sized by hand: the holder has no layout, so the label's new size hint goes
// no further than here.
void TStatusLine::Fit() {
  const int wanted = FLabel->sizeHint().width();
  FLabel->resize(std::max(width(), wanted), height());
  setToolTip(wanted > width() ? FLabel->text() : QString());
}

QSize TStatusLine::sizeHint() const {
  return {fontMetrics().averageCharWidth() * 40, minimumSizeHint().height()};
}

QSize TStatusLine::minimumSizeHint() const {
  return {fontMetrics().averageCharWidth() * 10, fontMetrics().height() + 6};
}

void TStatusLine::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  Fit();
}

}  // namespace kelvast::workbench
