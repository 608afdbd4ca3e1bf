// The main window: three edit boxes for host, community and object identifier,
// one button that asks the agent for the object's value, and the value shown as
// text and as hexadecimal bytes.
#pragma once

#include <QFont>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QString>
#include <QWidget>
#include <functional>
#include <string>

#include "windowcore.h"

// Caption of the window and title of the application.
inline constexpr const char* KelvastTitle = kelvast::form::Title;

// Program start, after the application object exists: sets the application's
// title, which the desktop shows for it (task bar, window list).
void InitKelvastApplication();

// The window's font: "MS Sans Serif", characters 10 pixels high, falling back to
// the closest sans-serif face the system has.
QFont KelvastWindowFont();

// The value as the text view shows it: cut at the first 0 byte (a text view's
// text ends there), read as UTF-8 when the bytes are valid UTF-8 and as Latin-1
// otherwise, with CR LF, a lone CR and a lone LF each made one line break.
QString ValueText(const std::string& value);

class TformMenuPrincipal : public QWidget {
  Q_OBJECT

 public:
  // The query that Button1Click runs: (object identifier, community, host, value out).
  using TQueryFunction = std::function<bool(const std::string& oid, const std::string& community,
                                            const std::string& host, std::string& value)>;

  explicit TformMenuPrincipal(QWidget* parent = nullptr);

  QLineEdit* txtServidor;
  QLabel* Label1;
  QPushButton* Button1;
  QLabel* Label2;
  QLabel* Label3;
  QLineEdit* txtComunidad;
  QLabel* Label4;
  QLineEdit* txtMIB;
  QPlainTextEdit* Memo1;
  QPlainTextEdit* Memo2;
  QLabel* Label5;
  QLabel* Label6;
  QStatusBar* StatusBar1;
  QFrame* Shape1;

  // What a click asks; QuerySnmpValue unless replaced (the tests replace it to
  // show given values without a network).
  TQueryFunction Query;

 public slots:
  void Button1Click();

 protected:
  void showEvent(QShowEvent* event) override;
  void moveEvent(QMoveEvent* event) override;

 private:
  // Places the window, frame included, in the middle of its screen.
  void CentreOnScreen();
  bool FCentred = false;
  bool FFrameCentred = false;
};

// The application's main window.
extern TformMenuPrincipal* formMenuPrincipal;

// What the application does with an exception that leaves an event handler:
// shows its message in a message box over the window, which stays open.
void ShowUnhandledException(QWidget* parent, const char* message);
