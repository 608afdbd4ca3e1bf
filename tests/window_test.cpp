// The main window without a network: its start state, and what a click shows
// for the values that a replaced query hands back.
#include <gtest/gtest.h>

#include <QLabel>
#include <QMessageBox>
#include <QScreen>
#include <QTest>
#include <QTextBlock>
#include <QTimer>
#include <stdexcept>
#include <string>
#include <vector>

#include "Unit1.h"
#include "window_support.h"

namespace {

// Drives the main window in process with its query replaced by a fake, so each result can be
// chosen and no agent is needed. The environment registered here creates the QApplication before
// the first test runs, which must come before any form is built. Each test then gets a fresh form
// and a fresh FakeQuery, joined in SetUp. A click runs the window's handler, which calls the fake
// and fills the status label and the two views, and the test reads those widgets back.
const ::testing::Environment* const qtEnvironment =
    ::testing::AddGlobalTestEnvironment(new QtApplicationEnvironment);

// Compared whole with the label, so a change of wording in the window must be made here too.
const QString ErrorText =
    "Error al contactar con SNMP... (comprobar servicio SNMP, communidad o MIB)";
const QString SuccessText = "Datos obtenidos SNMP...";

// Takes numbers so that a 0 byte can stand inside the value: a std::string built from a plain
// literal would end there. Bytes({'a', 'b', 0, 'c', 'd'}) is 5 bytes long.
std::string Bytes(std::initializer_list<int> bytes) {
  std::string s;
  for (int b : bytes) s += static_cast<char>(b);
  return s;
}

// A query that answers with a given result and value and records its arguments.
struct FakeQuery {
  bool result = true;
  std::string value;
  // Kept in the order of the query's parameters (OID, community, host), not in the order of the
  // boxes in the window.
  std::vector<std::string> lastArgs;
  int calls = 0;

  TformMenuPrincipal::TQueryFunction Function() {
    // The lambda holds the address of this object, so result and value are read at the time of the
    // call. A test can change them between clicks without setting Query again, but the object must
    // stay in place while the form can call it.
    return [this](const std::string& oid, const std::string& community, const std::string& host,
                  std::string& out) {
      ++calls;
      lastArgs = {oid, community, host};
      // Written even when the result is false, so a test can tell whether the window ignores the
      // value of a failed query.
      out = value;
      return result;
    };
  }
};

class WindowTest : public ::testing::Test {
 protected:
  TformMenuPrincipal form;
  FakeQuery fake;

  void SetUp() override { form.Query = fake.Function(); }

  // The answer must be set before the click, because the handler runs inside mouseClick. The event
  // goes straight to the button, so the window need not be shown.
  void ClickWith(bool result, const std::string& value) {
    fake.result = result;
    fake.value = value;
    QTest::mouseClick(form.Button1, Qt::LeftButton);
  }
};

TEST_F(WindowTest, ComponentsStandWhereAndAsTheWindowNeedsThem) {
  struct Placed {
    QWidget* widget;
    const char* name;
    QRect geometry;
  };
  // Rectangles are x, y, width and height inside the form. The status bar closes the window at the
  // bottom: 422 + 19 = 441, the form's height.
  const Placed placed[] = {
      {form.txtServidor, "txtServidor", {13, 29, 163, 21}},
      {form.txtComunidad, "txtComunidad", {195, 29, 146, 21}},
      {form.txtMIB, "txtMIB", {13, 85, 261, 21}},
      {form.Button1, "Button1", {277, 85, 64, 23}},
      {form.Shape1, "Shape1", {13, 113, 498, 25}},
      {form.Memo1, "Memo1", {13, 166, 501, 149}},
      {form.Memo2, "Memo2", {13, 339, 500, 78}},
      {form.StatusBar1, "StatusBar1", {0, 422, 518, 19}},
  };
  for (const auto& p : placed) {
    SCOPED_TRACE(p.name);
    EXPECT_EQ(p.widget->objectName(), p.name);
    EXPECT_EQ(p.widget->parentWidget(), &form);
    EXPECT_EQ(p.widget->geometry(), p.geometry);
    // Qt sets this attribute on a widget given a font of its own. While it is off, the widget
    // follows the form's font.
    EXPECT_FALSE(p.widget->testAttribute(Qt::WA_SetFont)) << "uses the window's font";
  }

  // Labels keep their position and take the size of their text.
  struct Labelled {
    QLabel* label;
    const char* name;
    QPoint pos;
    QString text;
  };
  const Labelled labels[] = {
      {form.Label1, "Label1", {13, 13}, "IP o nombre Servidor SNMP"},
      {form.Label2, "Label2", {19, 119}, ""},
      {form.Label3, "Label3", {195, 13}, "Comunidad"},
      {form.Label4, "Label4", {13, 69}, "MIB OID:"},
      {form.Label5, "Label5", {13, 151}, "Valor devuelto"},
      {form.Label6, "Label6", {13, 326}, "Valor devuelto hexadecimal"},
  };
  for (const auto& l : labels) {
    SCOPED_TRACE(l.name);
    EXPECT_EQ(l.label->objectName(), l.name);
    EXPECT_EQ(l.label->parentWidget(), &form);
    EXPECT_EQ(l.label->pos(), l.pos);
    EXPECT_EQ(l.label->text(), l.text);
    // No layout sizes the labels, so this equality breaks if a text or font changes without the
    // label being resized.
    EXPECT_EQ(l.label->size(), l.label->sizeHint());
    EXPECT_GE(l.label->width(), l.label->fontMetrics().horizontalAdvance(l.text));
    EXPECT_EQ(l.label->focusPolicy(), Qt::NoFocus);
    EXPECT_FALSE(l.label->testAttribute(Qt::WA_SetFont)) << "uses the window's font";
  }

  EXPECT_EQ(form.txtServidor->text(), "127.0.0.1");
  EXPECT_EQ(form.txtComunidad->text(), "meadow");
  EXPECT_EQ(form.txtMIB->text(), "1.3.6.1.2.1.1.1.0");
  EXPECT_EQ(form.Button1->text(), "Obtener");

  // The status text is maroon and drawn over its outline, which has no fill.
  EXPECT_EQ(form.Label2->palette().color(QPalette::WindowText), QColor(0x80, 0x00, 0x00));
  // Shows that the maroon belongs to Label2 and is not the colour of the whole window.
  EXPECT_NE(form.Label1->palette().color(QPalette::WindowText), QColor(0x80, 0x00, 0x00));
  EXPECT_EQ(form.Shape1->frameShape(), QFrame::Box);
  EXPECT_EQ(form.Shape1->frameShadow(), QFrame::Plain);
  EXPECT_FALSE(form.Shape1->autoFillBackground());
  // Qt paints sibling widgets in the order of the parent's child list, so the later index is the
  // one on top.
  const QObjectList& stack = form.children();
  EXPECT_GT(stack.indexOf(form.Label2), stack.indexOf(form.Shape1));
  EXPECT_TRUE(form.Shape1->geometry().contains(form.Label2->geometry().topLeft()));

  // Two read-only views, both scroll bars always there, word wrap only on Memo2.
  for (QPlainTextEdit* memo : {form.Memo1, form.Memo2}) {
    SCOPED_TRACE(memo->objectName().toStdString());
    EXPECT_TRUE(memo->isReadOnly());
    EXPECT_TRUE(memo->toPlainText().isEmpty());
    EXPECT_EQ(memo->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    EXPECT_EQ(memo->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    QTest::keyClicks(memo, "typed");
    EXPECT_TRUE(memo->toPlainText().isEmpty()) << "typing does not change a read-only view";
  }
  EXPECT_EQ(form.Memo1->lineWrapMode(), QPlainTextEdit::NoWrap);
  EXPECT_EQ(form.Memo2->lineWrapMode(), QPlainTextEdit::WidgetWidth);

  // The status bar: one empty panel 50 wide, no size grip.
  EXPECT_FALSE(form.StatusBar1->isSizeGripEnabled());
  const auto panels = form.StatusBar1->findChildren<QLabel*>(Qt::FindDirectChildrenOnly);
  // Stops the test here if the count is wrong, since the next lines index the list.
  ASSERT_EQ(panels.size(), 1);
  EXPECT_EQ(panels[0]->width(), 50);
  EXPECT_TRUE(panels[0]->text().isEmpty());
}

TEST_F(WindowTest, WindowIsFixedCentredAndCannotBeMaximized) {
  InitKelvastApplication();
  EXPECT_EQ(QGuiApplication::applicationDisplayName(), "Kelvast SNMP Test");
  EXPECT_EQ(form.windowTitle(), "Kelvast SNMP Test");
  EXPECT_EQ(form.size(), QSize(518, 441));
  EXPECT_EQ(form.minimumSize(), QSize(518, 441));
  EXPECT_EQ(form.maximumSize(), QSize(518, 441));

  const Qt::WindowFlags flags = form.windowFlags();
  EXPECT_TRUE(flags.testFlag(Qt::Window));
  // With this flag Qt drops its default title bar parts, so each one wanted must be set by name,
  // and leaving out the maximize hint removes that button.
  EXPECT_TRUE(flags.testFlag(Qt::CustomizeWindowHint));
  EXPECT_TRUE(flags.testFlag(Qt::WindowTitleHint));
  EXPECT_TRUE(flags.testFlag(Qt::WindowSystemMenuHint));
  EXPECT_TRUE(flags.testFlag(Qt::WindowMinimizeButtonHint));
  EXPECT_TRUE(flags.testFlag(Qt::WindowCloseButtonHint));
  EXPECT_FALSE(flags.testFlag(Qt::WindowMaximizeButtonHint));

  const QFont font = form.font();
  ASSERT_FALSE(font.families().isEmpty());
  // font() gives the family asked for, not the one found, so this holds on machines without that
  // face.
  EXPECT_EQ(font.families().front(), "MS Sans Serif");
  // pixelSize() is -1 for a font sized in points, so this also proves that the size is set in
  // pixels.
  EXPECT_EQ(font.pixelSize(), 10);
  EXPECT_EQ(font.styleHint(), QFont::SansSerif);

  form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
  const QRect screen = form.screen()->geometry();
  // Centres are whole pixels, and an even width has none exactly: 518 pixels from x = 0 give 258.
  // The limit of 2 allows one pixel off in each direction.
  const QPoint offset = form.frameGeometry().center() - screen.center();
  EXPECT_LE(offset.manhattanLength(), 2)
      << "window centre off the screen centre: frame " << form.frameGeometry().x() << ","
      << form.frameGeometry().y() << " " << form.frameGeometry().width() << "x"
      << form.frameGeometry().height() << ", screen " << screen.width() << "x" << screen.height();
  // resize() is held between the minimum and maximum size, which are equal here.
  form.resize(800, 600);
  EXPECT_EQ(form.size(), QSize(518, 441)) << "the window keeps its size";
}

TEST_F(WindowTest, TabRunsThroughTheControlsInOrder) {
  form.show();
  form.activateWindow();
  // Without an active window focusWidget() is null, and the key clicks below would have no target.
  ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
  EXPECT_EQ(QApplication::focusWidget(), form.txtServidor) << "focus starts in the host box";
  // The button comes before the community and MIB boxes. The last entry is the starting box again,
  // which proves that the ring closes.
  const std::vector<QWidget*> order = {form.Button1, form.txtComunidad, form.txtMIB,
                                       form.Memo1,   form.Memo2,        form.txtServidor};
  for (QWidget* next : order) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    // Each Tab goes to the widget reached by the one before, so after a miss the remaining steps
    // would mean nothing.
    ASSERT_EQ(QApplication::focusWidget(), next)
        << "expected " << next->objectName().toStdString() << ", focus is on "
        << (QApplication::focusWidget() ? QApplication::focusWidget()->objectName().toStdString()
                                        : std::string("nothing"));
  }
}

// Enter and Return on the focused button press it, like Space; in an edit box
// they press nothing (the window has no default button).
TEST_F(WindowTest, EnterOnTheFocusedButtonClicksIt) {
  form.show();
  form.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
  struct Case {
    QWidget* target;
    Qt::Key key;
    int clicks;
  };
  const Case cases[] = {
      {form.Button1, Qt::Key_Return, 1},     {form.Button1, Qt::Key_Enter, 1},
      {form.Button1, Qt::Key_Space, 1},      {form.txtServidor, Qt::Key_Return, 0},
      {form.txtComunidad, Qt::Key_Enter, 0}, {form.txtMIB, Qt::Key_Return, 0},
      {form.Memo1, Qt::Key_Return, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target->objectName().toStdString() + " key " + std::to_string(c.key));
    c.target->setFocus();
    ASSERT_EQ(QApplication::focusWidget(), c.target);
    // The counter runs on across the cases, so each one is judged by its difference. Over the
    // whole table it rises by 3.
    const int before = fake.calls;
    fake.value = "AB";
    QTest::keyClick(c.target, c.key);
    EXPECT_EQ(fake.calls - before, c.clicks);
  }
  EXPECT_EQ(form.Memo2->toPlainText(), "$41 $42 ");
  EXPECT_EQ(form.txtMIB->text(), "1.3.6.1.2.1.1.1.0") << "Enter leaves the box's text as it is";
}

TEST_F(WindowTest, ClickShowsTheValueAsTextAndAsHexBytes) {
  std::string everyByte;
  for (int i = 0; i < 300; ++i) everyByte += static_cast<char>('A' + i % 26);
  // The same bytes are read in two ways: memo1 is the decoded text with its line breaks unified,
  // ending at the first 0 byte, while memo2 lists every byte, 0 and breaks included.
  struct Case {
    const char* what;
    std::string value;
    QString memo1;
    QString memo2;
    int lines;  // text blocks in Memo1
  };
  // CR LF counts as one break only in that order, so "a\n\rb" has two breaks and three blocks. A
  // trailing break opens an empty last block. The UTF-8 literals are split before "e" because a
  // hex escape would take that letter as another digit.
  const Case cases[] = {
      {"two letters", "AB", "AB", "$41 $42 ", 1},
      {"CR LF is one break", "a\r\nb", "a\nb", "$61 $0D $0A $62 ", 2},
      {"lone CR", "a\rb", "a\nb", "$61 $0D $62 ", 2},
      {"lone LF", "a\nb", "a\nb", "$61 $0A $62 ", 2},
      {"LF CR is two breaks", "a\n\rb", "a\n\nb", "$61 $0A $0D $62 ", 3},
      {"CR LF CR LF", "a\r\n\r\nb", "a\n\nb", "$61 $0D $0A $0D $0A $62 ", 3},
      {"trailing break", "a\r\n", "a\n", "$61 $0D $0A ", 2},
      {"text ends at a 0 byte", Bytes({'a', 'b', 0, 'c', 'd'}), "ab", "$61 $62 $00 $63 $64 ", 1},
      {"low, high and 0 bytes", Bytes({0x00, 0x7F, 0xFF}), "", "$00 $7F $FF ", 1},
      {"empty value", "", "", "", 1},
      {"valid UTF-8",
       "Gr\xC3\xBC\xC3\x9F"
       "e",
       QString::fromUtf8("Grüße"), "$47 $72 $C3 $BC $C3 $9F $65 ", 1},
      {"not UTF-8: Latin-1",
       "Gr\xFC\xDF"
       "e",
       QString::fromUtf8("Grüße"), "$47 $72 $FC $DF $65 ", 1},
      {"UTF-8 byte order mark kept", "\xEF\xBB\xBFx", QString(QChar(0xFEFF)) + "x",
       "$EF $BB $BF $78 ", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // All cases share one form, so each also shows that the previous value is fully replaced.
    ClickWith(true, c.value);
    EXPECT_EQ(form.Label2->text(), SuccessText);
    EXPECT_EQ(form.Memo1->toPlainText(), c.memo1);
    EXPECT_EQ(form.Memo1->document()->blockCount(), c.lines);
    EXPECT_EQ(form.Memo2->toPlainText(), c.memo2);
    EXPECT_EQ(form.Memo2->document()->blockCount(), 1) << "the hex text has no line break";
  }
  // One query per click. Checked before the long value below, which adds another call.
  EXPECT_EQ(fake.calls, static_cast<int>(std::size(cases)));

  // 300 bytes: 1200 characters on one line.
  ClickWith(true, everyByte);
  EXPECT_EQ(form.Memo1->toPlainText(), QString::fromStdString(everyByte));
  const QString hex = form.Memo2->toPlainText();
  EXPECT_EQ(hex.size(), 1200);
  EXPECT_FALSE(hex.contains('\n'));
  EXPECT_EQ(form.Memo2->document()->blockCount(), 1);
  EXPECT_TRUE(hex.startsWith("$41 $42 $43 "));
  // The last byte has i = 299, and 299 % 26 = 13 gives 'N', which is $4E. The space after the last
  // byte stays.
  EXPECT_TRUE(hex.endsWith("$4E "));
}

// Spaces, a leading dot, a leading zero and an empty community must all reach the query unchanged.
TEST_F(WindowTest, ClickPassesTheThreeTextsAsTheyStand) {
  form.txtServidor->setText(" agent.example ");
  form.txtComunidad->setText("");
  form.txtMIB->setText(".1.3.6.1.2.1.1.01.0 ");
  ClickWith(true, "x");
  ASSERT_EQ(fake.calls, 1);
  EXPECT_EQ(fake.lastArgs,
            (std::vector<std::string>{".1.3.6.1.2.1.1.01.0 ", "", " agent.example "}));
  EXPECT_EQ(form.txtServidor->text(), " agent.example ") << "the handler never writes the boxes";
  EXPECT_EQ(form.txtMIB->text(), ".1.3.6.1.2.1.1.01.0 ");
}

TEST_F(WindowTest, FailedQueryShowsTheErrorAndEmptiesBothViews) {
  ClickWith(true, "first value");
  ASSERT_EQ(form.Label2->text(), SuccessText);
  ASSERT_FALSE(form.Memo1->toPlainText().isEmpty());
  // Taken while the shorter success text is showing, for the comparison after the failure.
  const int successWidth = form.Label2->width();

  // Whatever the query leaves in the value, a failure shows none of it.
  ClickWith(false, "stale");
  EXPECT_EQ(form.Label2->text(), ErrorText);
  EXPECT_TRUE(form.Memo1->toPlainText().isEmpty());
  EXPECT_TRUE(form.Memo2->toPlainText().isEmpty());

  // The status text stays where it was and grows with the longer text.
  EXPECT_EQ(form.Label2->pos(), QPoint(19, 119));
  EXPECT_GT(form.Label2->width(), successWidth);
  EXPECT_GE(form.Label2->width(), form.Label2->fontMetrics().horizontalAdvance(ErrorText));
  EXPECT_EQ(form.Label2->height(), form.Label2->sizeHint().height());

  // A success after the failure replaces the error again.
  ClickWith(true, "");
  // With an empty value the views look just as they do after a failure, so only the status text
  // tells the two apart.
  EXPECT_EQ(form.Label2->text(), SuccessText);
  EXPECT_TRUE(form.Memo1->toPlainText().isEmpty());
  EXPECT_TRUE(form.Memo2->toPlainText().isEmpty());
}

TEST_F(WindowTest, ExceptionFromTheQueryIsShownAndTheWindowStays) {
  // Puts known content in the window, so that the checks at the end can show that the failed click
  // left it alone.
  ClickWith(true, "AB");
  // The return type is spelled out because a body that only throws would be deduced as void.
  form.Query = [](const std::string&, const std::string&, const std::string&,
                  std::string&) -> bool { throw std::runtime_error("resolver exploded"); };
  QString shown;
  // The message box is modal: read and close it from the event loop it runs.
  QTimer closer;
  // Ticks before the box opens find no modal widget, and the cast of null gives null, so they do
  // nothing.
  QObject::connect(&closer, &QTimer::timeout, [&] {
    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
      shown = box->text();
      box->accept();
    }
  });
  // Must run before the click, which returns only once the box is closed. If no box appears, shown
  // stays empty and the comparison below fails.
  closer.start(10);
  form.show();
  QTest::mouseClick(form.Button1, Qt::LeftButton);
  closer.stop();
  EXPECT_EQ(shown, "resolver exploded");
  EXPECT_TRUE(form.isVisible());
  EXPECT_EQ(form.Label2->text(), SuccessText) << "the click changed nothing";
  EXPECT_EQ(form.Memo2->toPlainText(), "$41 $42 ");
}

}  // namespace
