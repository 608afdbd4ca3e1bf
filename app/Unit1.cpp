#include "Unit1.h"

#include <QColor>
#include <QGuiApplication>
#include <QMessageBox>
#include <QMoveEvent>
#include <QPalette>
#include <QScreen>
#include <QShowEvent>
#include <QStringList>
#include <exception>

#include "snmp/snmpsend.h"
#include "windowcore.h"

using namespace kelvast;

TformMenuPrincipal* formMenuPrincipal = nullptr;

namespace {

const form::Component& At(const char* name) {
  return *form::Find(name);
}

template <typename T>
T* MakeComponent(QWidget* parent, const char* name, const form::Component& c) {
  auto* component = new T(parent);
  component->setObjectName(QString::fromLatin1(name));
  component->setGeometry(c.Left, c.Top, c.Width, c.Height);
  return component;
}

// A label keeps its position and sizes itself to its text.
QLabel* MakeLabel(QWidget* parent, const char* name, const form::Component& c) {
  auto* label = MakeComponent<QLabel>(parent, name, c);
  label->setText(QString::fromUtf8(c.Text));
  label->adjustSize();
  return label;
}

QLineEdit* MakeEdit(QWidget* parent, const char* name, const form::Component& c) {
  auto* edit = MakeComponent<QLineEdit>(parent, name, c);
  edit->setText(QString::fromUtf8(c.Text));
  return edit;
}

// A read-only multi-line view with both scroll bars always shown; its text can
// still be selected and scrolled with mouse and keyboard, and Tab moves on to
// the next control.
QPlainTextEdit* MakeMemo(QWidget* parent, const char* name, const form::Component& c) {
  auto* memo = MakeComponent<QPlainTextEdit>(parent, name, c);
  memo->setReadOnly(true);
  memo->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  memo->setFocusPolicy(Qt::StrongFocus);
  memo->setTabChangesFocus(true);
  memo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  memo->setLineWrapMode(c.WordWrap ? QPlainTextEdit::WidgetWidth : QPlainTextEdit::NoWrap);
  return memo;
}

}  // namespace

void InitKelvastApplication() {
  QGuiApplication::setApplicationDisplayName(QString::fromLatin1(KelvastTitle));
}

QFont KelvastWindowFont() {
  QFont font;
  font.setFamilies({QString::fromLatin1(form::FontFace), QStringLiteral("Microsoft Sans Serif"),
                    QStringLiteral("Liberation Sans"), QStringLiteral("Arial"),
                    QStringLiteral("Nimbus Sans"), QStringLiteral("Helvetica"),
                    QStringLiteral("DejaVu Sans")});
  font.setStyleHint(QFont::SansSerif);
  font.setPixelSize(form::FontPixels);
  return font;
}

namespace {

// UTF-16 as it stands (fromStdU16String would drop a leading byte order mark).
QString FromUtf16(const std::u16string& text) {
  return QString(reinterpret_cast<const QChar*>(text.data()), static_cast<qsizetype>(text.size()));
}

}  // namespace

QString ValueText(const std::string& value) {
  return FromUtf16(form::ValueText(value, u"\n"));
}

TformMenuPrincipal::TformMenuPrincipal(QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                          Qt::WindowCloseButtonHint),
      Query(QuerySnmpValue) {
  setObjectName(QStringLiteral("formMenuPrincipal"));
  setWindowTitle(QString::fromLatin1(KelvastTitle));
  setFont(KelvastWindowFont());
  setFixedSize(form::ClientWidth, form::ClientHeight);

  // Created from top to bottom; a later sibling is drawn above an earlier one,
  // so the status text lies above its frame.
  Label1 = MakeLabel(this, "Label1", At("Label1"));
  txtServidor = MakeEdit(this, "txtServidor", At("txtServidor"));
  Label3 = MakeLabel(this, "Label3", At("Label3"));
  txtComunidad = MakeEdit(this, "txtComunidad", At("txtComunidad"));
  Label4 = MakeLabel(this, "Label4", At("Label4"));
  txtMIB = MakeEdit(this, "txtMIB", At("txtMIB"));
  Button1 = MakeComponent<QPushButton>(this, "Button1", At("Button1"));
  Button1->setText(QString::fromUtf8(At("Button1").Text));
  // Enter (Return) on the focused button presses it, as Space does; the window
  // has no default button, so Enter in an edit box does nothing.
  Button1->setAutoDefault(true);

  Shape1 = MakeComponent<QFrame>(this, "Shape1", At("Shape1"));
  Shape1->setFrameStyle(QFrame::Box | QFrame::Plain);
  Shape1->setLineWidth(1);
  Shape1->setAutoFillBackground(false);
  QPalette outline = Shape1->palette();
  outline.setColor(QPalette::WindowText, Qt::black);
  Shape1->setPalette(outline);

  Label2 = MakeLabel(this, "Label2", At("Label2"));
  QPalette maroon = Label2->palette();
  maroon.setColor(QPalette::WindowText,
                  QColor(form::StatusColour[0], form::StatusColour[1], form::StatusColour[2]));
  Label2->setPalette(maroon);

  Label5 = MakeLabel(this, "Label5", At("Label5"));
  Memo1 = MakeMemo(this, "Memo1", At("Memo1"));
  Label6 = MakeLabel(this, "Label6", At("Label6"));
  Memo2 = MakeMemo(this, "Memo2", At("Memo2"));

  // One panel, 50 wide; no size grip, since the window cannot be resized.
  StatusBar1 = MakeComponent<QStatusBar>(this, "StatusBar1", At("StatusBar1"));
  StatusBar1->setSizeGripEnabled(false);
  auto* panel = new QLabel(StatusBar1);
  panel->setObjectName(QStringLiteral("StatusBar1Panel0"));
  panel->setFixedWidth(form::StatusPanelWidth);
  panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  StatusBar1->addWidget(panel);

  // Labels, the outline and the status bar take no focus; the rest in the
  // window's Tab order, starting in the first.
  const std::vector<const form::Component*> order = form::TabOrder();
  for (size_t i = 1; i < order.size(); ++i)
    setTabOrder(findChild<QWidget*>(QString::fromLatin1(order[i - 1]->Name)),
                findChild<QWidget*>(QString::fromLatin1(order[i]->Name)));
  findChild<QWidget*>(QString::fromLatin1(order.front()->Name))->setFocus();

  // The platform's part of a click: run the handler, and show the message of an
  // exception that leaves it instead of ending the program.
  connect(Button1, &QPushButton::clicked, this, [this] {
    try {
      Button1Click();
    } catch (const std::exception& e) {
      ShowUnhandledException(this, e.what());
    } catch (...) {
      ShowUnhandledException(this, "Unknown exception");
    }
  });

  CentreOnScreen();
}

void TformMenuPrincipal::CentreOnScreen() {
  const QScreen* s = screen();
  if (s == nullptr) return;
  const QRect area = s->geometry();
  const QSize outer = frameGeometry().size();
  move(area.x() + (area.width() - outer.width()) / 2,
       area.y() + (area.height() - outer.height()) / 2);
}

void TformMenuPrincipal::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Centred once more when shown: the screen may have changed since construction.
  if (!FCentred && !event->spontaneous()) {
    FCentred = true;
    CentreOnScreen();
  }
}

void TformMenuPrincipal::moveEvent(QMoveEvent* event) {
  QWidget::moveEvent(event);
  // A window manager adds its frame (title bar, borders) only after the window
  // is mapped, and the window learns of it with the move that follows. Centre
  // the framed window then, once; later moves are the user's.
  if (FCentred && !FFrameCentred && frameGeometry().size() != size()) {
    FFrameCentred = true;
    CentreOnScreen();
  }
}

namespace {

// The Qt window as the click sees it.
class TQtFormView : public form::TFormView {
 public:
  explicit TQtFormView(TformMenuPrincipal& window) : FWindow(window) {}
  std::string EditText(const char* name) override {
    const auto* edit = FWindow.findChild<QLineEdit*>(QString::fromLatin1(name));
    return edit != nullptr ? edit->text().toStdString() : std::string();
  }
  void ShowStatus(const std::string& text) override {
    FWindow.Label2->setText(QString::fromLatin1(text.c_str()));
    FWindow.Label2->adjustSize();
  }
  void ShowValue(const std::u16string& text, const std::string& hex) override {
    FWindow.Memo1->clear();
    FWindow.Memo2->clear();
    if (!text.empty()) FWindow.Memo1->setPlainText(FromUtf16(text));
    if (!hex.empty()) FWindow.Memo2->setPlainText(QString::fromStdString(hex));
  }
  std::u16string LineBreak() const override { return u"\n"; }

 private:
  TformMenuPrincipal& FWindow;
};

}  // namespace

void TformMenuPrincipal::Button1Click() {
  TQtFormView view(*this);
  form::Button1Click(view, Query);
}

void ShowUnhandledException(QWidget* parent, const char* message) {
  QMessageBox::critical(parent, QString::fromLatin1(KelvastTitle), QString::fromUtf8(message));
}
