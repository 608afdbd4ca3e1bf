// Clicks in the main window that go to a real agent: the private snmpd of the
// test fixture, in this binary's own network namespace.
#include <gtest/gtest.h>

#include <QTest>
#include <string>

#include "Unit1.h"
#include "agent_fixture.h"
#include "window_support.h"

namespace {

const ::testing::Environment* const qtEnvironment =
    ::testing::AddGlobalTestEnvironment(new QtApplicationEnvironment);
const ::testing::Environment* const agentEnvironment =
    ::testing::AddGlobalTestEnvironment(new AgentEnvironment);

const QString ErrorText =
    "Error al contactar con SNMP... (comprobar servicio SNMP, communidad o MIB)";
const QString SuccessText = "Datos obtenidos SNMP...";

QString Hex(const std::string& bytes) {
  QString out;
  for (unsigned char c : bytes) out += QString::asprintf("$%02X ", c);
  return out;
}

class WindowClickTest : public ::testing::Test {
 protected:
  TformMenuPrincipal form;

  void Click() { QTest::mouseClick(form.Button1, Qt::LeftButton); }
};

// The first click with the window as it starts: the agent's system description.
TEST_F(WindowClickTest, DefaultsShowTheAgentsSysDescr) {
  Click();
  EXPECT_EQ(form.Label2->text(), SuccessText);
  EXPECT_EQ(form.Memo1->toPlainText(), QString::fromStdString(TestAgent::SysDescr));
  EXPECT_EQ(form.Memo2->toPlainText(), Hex(TestAgent::SysDescr));
}

// An object the agent lacks: it answers (noSuchName), so the click succeeds
// with nothing to show.
TEST_F(WindowClickTest, ObjectTheAgentLacksShowsSuccessWithEmptyViews) {
  form.txtMIB->setText("1.3.6.1.2.1.1.99.0");
  Click();
  EXPECT_EQ(form.Label2->text(), SuccessText);
  EXPECT_TRUE(form.Memo1->toPlainText().isEmpty());
  EXPECT_TRUE(form.Memo2->toPlainText().isEmpty());
}

// Nothing listens on 127.0.0.2: the click fails, also right after a success,
// and leaves nothing of the earlier value.
TEST_F(WindowClickTest, ClickWithNoAgentShowsTheErrorAfterASuccess) {
  Click();
  ASSERT_EQ(form.Label2->text(), SuccessText);
  ASSERT_FALSE(form.Memo2->toPlainText().isEmpty());

  form.txtServidor->setText("127.0.0.2");
  Click();
  EXPECT_EQ(form.Label2->text(), ErrorText);
  EXPECT_TRUE(form.Memo1->toPlainText().isEmpty());
  EXPECT_TRUE(form.Memo2->toPlainText().isEmpty());

  // A host name that does not resolve fails the same way.
  form.txtServidor->setText("no-such-host.invalid");
  Click();
  EXPECT_EQ(form.Label2->text(), ErrorText);
  EXPECT_TRUE(form.Memo1->toPlainText().isEmpty());
}

}  // namespace
