#include "Unit1.h"

#include <QByteArrayView>
#include <QColor>
#include <QGuiApplication>
#include <QMessageBox>
#include <QMoveEvent>
#include <QPalette>
#include <QScreen>
#include <QShowEvent>
#include <QStringDecoder>
#include <QStringList>
#include <exception>

#include "snmp/snmpsend.h"

using namespace kelvast;

TformMenuPrincipal* formMenuPrincipal = nullptr;

namespace {

const char* const ErrorText =
    "Error al contactar con SNMP... (comprobar servicio SNMP, communidad o MIB)";
const char* const SuccessText = "Datos obtenidos SNMP...";

template <typename T>
T* MakeComponent(QWidget* parent, const char* name, int left, int top, int width, int height) {
  auto* component = new T(parent);
  component->setObjectName(QString::fromLatin1(name));
  component->setGeometry(left, top, width, height);
  return component;
}

// A label keeps its position and sizes itself to its text.
QLabel* MakeLabel(QWidget* parent, const char* name, int left, int top, int width, int height,
                  const char* text) {
  auto* label = MakeComponent<QLabel>(parent, name, left, top, width, height);
  label->setText(QString::fromUtf8(text));
  label->adjustSize();
  return label;
}

QLineEdit* MakeEdit(QWidget* parent, const char* name, int left, int top, int width, int height,
                    const char* text) {
  auto* edit = MakeComponent<QLineEdit>(parent, name, left, top, width, height);
  edit->setText(QString::fromUtf8(text));
  return edit;
}

// A read-only multi-line view with both scroll bars always shown; its text can
// still be selected and scrolled with mouse and keyboard, and Tab moves on to
// the next control.
QPlainTextEdit* MakeMemo(QWidget* parent, const char* name, int left, int top, int width,
                         int height, bool wordWrap) {
  auto* memo = MakeComponent<QPlainTextEdit>(parent, name, left, top, width, height);
  memo->setReadOnly(true);
  memo->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  memo->setFocusPolicy(Qt::StrongFocus);
  memo->setTabChangesFocus(true);
  memo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  memo->setLineWrapMode(wordWrap ? QPlainTextEdit::WidgetWidth : QPlainTextEdit::NoWrap);
  return memo;
}

}  // namespace

void InitKelvastApplication() {
  QGuiApplication::setApplicationDisplayName(QString::fromLatin1(KelvastTitle));
}

QFont KelvastWindowFont() {
  QFont font;
  font.setFamilies({QStringLiteral("MS Sans Serif"), QStringLiteral("Microsoft Sans Serif"),
                    QStringLiteral("Liberation Sans"), QStringLiteral("Arial"),
                    QStringLiteral("Nimbus Sans"), QStringLiteral("Helvetica"),
                    QStringLiteral("DejaVu Sans")});
  font.setStyleHint(QFont::SansSerif);
  font.setPixelSize(10);
  return font;
}

QString HexText(const std::string& value) {
  static const char Digits[] = "0123456789ABCDEF";
  QString text;
  text.reserve(static_cast<qsizetype>(value.size() * 4));
  for (const char c : value) {
    const auto byte = static_cast<unsigned char>(c);
    text += QLatin1Char('$');
    text += QLatin1Char(Digits[byte >> 4]);
    text += QLatin1Char(Digits[byte & 0x0F]);
    text += QLatin1Char(' ');
  }
  return text;
}

QString ValueText(const std::string& value) {
  const std::string shown = value.substr(0, value.find('\0'));
  std::string lines;
  lines.reserve(shown.size());
  for (size_t i = 0; i < shown.size(); ++i) {
    if (shown[i] == '\r') {
      lines += '\n';
      if (i + 1 < shown.size() && shown[i + 1] == '\n') ++i;
    } else {
      lines += shown[i];
    }
  }
  // A leading byte order mark is part of the value: keep it.
  QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom);
  QString text = utf8(QByteArrayView(lines.data(), static_cast<qsizetype>(lines.size())));
  if (utf8.hasError()) {
    text = QString::fromLatin1(lines.data(), static_cast<qsizetype>(lines.size()));
  }
  return text;
}

TformMenuPrincipal::TformMenuPrincipal(QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                          Qt::WindowCloseButtonHint),
      Query(QuerySnmpValue) {
  setObjectName(QStringLiteral("formMenuPrincipal"));
  setWindowTitle(QString::fromLatin1(KelvastTitle));
  setFont(KelvastWindowFont());
  setFixedSize(518, 441);

  // Created from top to bottom; a later sibling is drawn above an earlier one,
  // so the status text lies above its frame.
  Label1 = MakeLabel(this, "Label1", 13, 13, 133, 13, "IP o nombre Servidor SNMP");
  txtServidor = MakeEdit(this, "txtServidor", 13, 29, 163, 21, "127.0.0.1");
  Label3 = MakeLabel(this, "Label3", 195, 13, 53, 13, "Comunidad");
  txtComunidad = MakeEdit(this, "txtComunidad", 195, 29, 146, 21, "meadow");
  Label4 = MakeLabel(this, "Label4", 13, 69, 44, 13, "MIB OID:");
  txtMIB = MakeEdit(this, "txtMIB", 13, 85, 261, 21, "1.3.6.1.2.1.1.1.0");
  Button1 = MakeComponent<QPushButton>(this, "Button1", 277, 85, 64, 23);
  Button1->setText(QStringLiteral("Obtener"));
  // Enter (Return) on the focused button presses it, as Space does; the window
  // has no default button, so Enter in an edit box does nothing.
  Button1->setAutoDefault(true);

  Shape1 = MakeComponent<QFrame>(this, "Shape1", 13, 113, 498, 25);
  Shape1->setFrameStyle(QFrame::Box | QFrame::Plain);
  Shape1->setLineWidth(1);
  Shape1->setAutoFillBackground(false);
  QPalette outline = Shape1->palette();
  outline.setColor(QPalette::WindowText, Qt::black);
  Shape1->setPalette(outline);

  Label2 = MakeLabel(this, "Label2", 19, 119, 3, 13, "");
  QPalette maroon = Label2->palette();
  maroon.setColor(QPalette::WindowText, QColor(0x80, 0x00, 0x00));
  Label2->setPalette(maroon);

  Label5 = MakeLabel(this, "Label5", 13, 151, 68, 13, "Valor devuelto");
  Memo1 = MakeMemo(this, "Memo1", 13, 166, 501, 149, false);
  Label6 = MakeLabel(this, "Label6", 13, 326, 130, 13, "Valor devuelto hexadecimal");
  Memo2 = MakeMemo(this, "Memo2", 13, 339, 500, 78, true);

  // One panel, 50 wide; no size grip, since the window cannot be resized.
  StatusBar1 = MakeComponent<QStatusBar>(this, "StatusBar1", 0, 422, 518, 19);
  StatusBar1->setSizeGripEnabled(false);
  auto* panel = new QLabel(StatusBar1);
  panel->setObjectName(QStringLiteral("StatusBar1Panel0"));
  panel->setFixedWidth(50);
  panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  StatusBar1->addWidget(panel);

  // Labels, the outline and the status bar take no focus; the rest in this order.
  setTabOrder(txtServidor, Button1);
  setTabOrder(Button1, txtComunidad);
  setTabOrder(txtComunidad, txtMIB);
  setTabOrder(txtMIB, Memo1);
  setTabOrder(Memo1, Memo2);
  txtServidor->setFocus();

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

void TformMenuPrincipal::Button1Click() {
  const std::string host = txtServidor->text().toStdString();
  const std::string community = txtComunidad->text().toStdString();
  const std::string oid = txtMIB->text().toStdString();
  std::string value;
  if (!Query(oid, community, host, value)) {
    Label2->setText(QString::fromLatin1(ErrorText));
    Label2->adjustSize();
    Memo1->clear();
    Memo2->clear();
    return;
  }
  Label2->setText(QString::fromLatin1(SuccessText));
  Label2->adjustSize();
  Memo1->clear();
  Memo2->clear();
  Memo1->setPlainText(ValueText(value));
  Memo2->setPlainText(HexText(value));
}

void ShowUnhandledException(QWidget* parent, const char* message) {
  QMessageBox::critical(parent, QString::fromLatin1(KelvastTitle), QString::fromUtf8(message));
}
