// The installation wizard's handlers on the window model, with the tests' stand-in for the public
// CNPJ lookup service on loopback.
#include "install/wizard.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "core/layout.h"
#include "install/installation_run.h"
#include "support/scratch_drive.h"
#include "support/test_launcher.h"
#include "test_server.h"

namespace rz {
namespace {

// Each test gets a fresh drive and a launcher whose lookups go to the test server, and begins on
// the first wizard page. starts_ counts the calls of the callback handed to the handlers.
class WizardTest : public testing::Test {
 protected:
  WizardTest() : launcher_(drive_.Folder() + kLauncherFileName, {}, Deployment(), {",", "/", ":"}) {
    // The server's log outlives a test, so it is cleared here; otherwise RequestedPaths would also
    // return the lookups of earlier tests.
    test::ForgetRequests();
    launcher_.frm.SetWizardHandlers(MakeWizardHandlers(launcher_, [this] { ++starts_; }));
    launcher_.frm.ShowPage(Page::tabinstalacao, false);
  }

  // Static because the constructor calls it while launcher_ is still being built.
  static DeploymentSettings Deployment() {
    DeploymentSettings deployment;
    deployment.cnpjLookupUrl = test::kServerUrl;
    return deployment;
  }

  // Types a CNPJ on the CNPJ page and presses Enter.
  void LookUp(const std::string& cnpj) {
    Tfrmprincipal& frm = launcher_.frm;
    // This click leads to the CNPJ page, where a failed lookup then stays and a successful one
    // moves on to tabinstalacao3.
    frm.Click(Button::btn_i_tudo);
    frm.Type(Entry::edt_cnpj, cnpj);
    frm.KeyDown(Entry::edt_cnpj, kEnterKey);
  }

  // Must stay declared before launcher_, whose initializer reads drive_.Folder(); it is also
  // destroyed after it.
  test::ScratchDrive drive_;
  Launcher launcher_;
  int starts_ = 0;
};

TEST_F(WizardTest, TypeButtonsSetTheTypeAndTheNextPage) {
  for (const TypeButton& type : kTypeButtons) {
    // Back to the first page, so that the page left by the previous button cannot satisfy the
    // check below.
    launcher_.frm.ShowPage(Page::tabinstalacao, false);
    launcher_.frm.Click(type.button);
    EXPECT_EQ(launcher_.state.installType, type.installType) << type.caption;
    EXPECT_EQ(launcher_.frm.page(), type.cnpjPage ? Page::tabinstalacao2 : Page::tabinstalacao4)
        << type.caption;
    EXPECT_TRUE(launcher_.frm.slide());
  }
  // The loop compares against the table itself; this pins the type of its last button to a fixed
  // number.
  EXPECT_EQ(launcher_.state.installType, 5);
}

TEST_F(WizardTest, EntriesTakeWhatTheyAccept) {
  Tfrmprincipal& frm = launcher_.frm;
  // Type returns the text the entry kept: of these 18 characters the 14 digits remain.
  EXPECT_EQ(frm.Type(Entry::edt_cnpj, "12.345.678/0001-90"), "12345678000190");
  EXPECT_EQ(frm.Type(Entry::edt_cnpj, "abc"), "");
  EXPECT_EQ(frm.Type(Entry::edt_cnpj, "123456789012345"), "12345678901234");  // no 15th digit
  EXPECT_EQ(frm.Type(Entry::ed_host, "SERVIDOR-DA-LOJA"), "SERVIDOR-DA-LO");
  // The limit of 14 counts characters, not bytes: the result is 15 bytes long in UTF-8, because ã
  // takes two.
  EXPECT_EQ(frm.Type(Entry::ed_host, "São-Caetano-Sul"), "São-Caetano-Su");
  EXPECT_EQ(frm.Type(Entry::ed_razaosocial, std::string(80, 'x')), std::string(80, 'x'));
}

TEST_F(WizardTest, ALookupFillsTheConfirmationPage) {
  LookUp("12345678000190");
  const Tfrmprincipal& frm = launcher_.frm;
  EXPECT_EQ(frm.page(), Page::tabinstalacao3);
  EXPECT_FALSE(frm.Enabled(Entry::edt_cnpj));
  EXPECT_EQ(test::RequestedPaths(), std::vector<std::string>{"/v1/cnpj/12345678000190"});
  EXPECT_EQ(frm.Text(Entry::ed_razaosocial), "Padaria Estrela do Norte Ltda");
  // The confirmation page shows the number with its punctuation, though it was typed as bare
  // digits.
  EXPECT_EQ(frm.Text(Entry::ed_cpfcnpj), "12.345.678/0001-90");
  EXPECT_EQ(frm.Text(Entry::ed_logradouro), "Rua da Conceição");
  EXPECT_EQ(frm.Text(Entry::ed_municipio), "São Paulo");
  EXPECT_EQ(frm.Text(Entry::ed_cep), "01234-567");
  EXPECT_FALSE(frm.lbl_retorno_receita().visible);

  // A null member is empty text, a number its digits.
  launcher_.frm.ShowPage(Page::tabinstalacao, false);
  // The successful lookup above left the entry disabled, so a second one needs it enabled again.
  launcher_.frm.SetEnabled(Entry::edt_cnpj, true);
  LookUp("11111111000111");
  EXPECT_EQ(frm.page(), Page::tabinstalacao3);
  EXPECT_EQ(frm.Text(Entry::ed_complemento), "");
  EXPECT_EQ(frm.Text(Entry::ed_numero), "42");
}

TEST_F(WizardTest, EveryFailedLookupSaysTheSameAndTheEntryCanTryAgain) {
  const struct {
    const char* name;
    const char* cnpj;
  } cases[] = {
      {"a member missing", "22222222000122"},
      {"status 500", "33333333000133"},
      {"not JSON", "44444444000144"},
      {"too many requests", "55555555000155"},
      {"a member that is no text", "66666666000166"},
      {"an answer that never ends", "77777777000177"},
      {"a number the service does not know", "99999999000199"},
      {"nothing typed", ""},
  };
  const Tfrmprincipal& frm = launcher_.frm;
  for (const auto& c : cases) {
    launcher_.frm.ShowPage(Page::tabinstalacao, false);
    // Hidden before each case, or the message of the previous failure would pass the visibility
    // check.
    launcher_.frm.HideMessage(launcher_.frm.lbl_retorno_receita());
    test::ForgetRequests();
    LookUp(c.cnpj);
    EXPECT_EQ(frm.page(), Page::tabinstalacao2) << c.name;
    EXPECT_TRUE(frm.Enabled(Entry::edt_cnpj)) << c.name;
    EXPECT_TRUE(frm.lbl_retorno_receita().visible) << c.name;
    EXPECT_EQ(frm.lbl_retorno_receita().text, "Não foi possível consultar CNPJ.") << c.name;
    // The list holds exactly one path, so a failed lookup is not repeated. With nothing typed the
    // request still goes out, as /v1/cnpj/ with no number.
    EXPECT_EQ(test::RequestedPaths(), std::vector<std::string>{std::string("/v1/cnpj/") + c.cnpj})
        << c.name;
  }
  // The members before the one that failed keep what they brought.
  LookUp("66666666000166");
  EXPECT_EQ(frm.Text(Entry::ed_nomefantasia), "Padaria Estrela");
}

TEST_F(WizardTest, OnlyEnterLooksUp) {
  launcher_.frm.Click(Button::btn_i_server);
  launcher_.frm.Type(Entry::edt_cnpj, "12345678000190");
  launcher_.frm.KeyDown(Entry::edt_cnpj, 'A');
  // The empty request list is the telling check here, since a failed lookup would also stay on
  // tabinstalacao2.
  EXPECT_EQ(test::RequestedPaths(), std::vector<std::string>{});
  EXPECT_EQ(launcher_.frm.page(), Page::tabinstalacao2);
}

// Users double-click: one installation run whatever the clicks.
TEST_F(WizardTest, ASecondClickStartsNoSecondRun) {
  drive_.CreateInstallRoot();
  launcher_.state.installType = -1;  // the run ends at once
  // Replaces the fixture's handlers: the start button now enters the real installation run, and
  // starts_ counts the callback given to that run.
  launcher_.frm.SetWizardHandlers(MakeWizardHandlers(
      launcher_, [this] { IniciaInstalacao(launcher_, [this] { ++starts_; }); }));
  launcher_.frm.Click(Button::btn_iniciar_instalacao);
  launcher_.frm.Click(Button::btn_iniciar_instalacao);
  // The run writes its log on the worker, so the log is complete only after the join.
  launcher_.installWorker.Join();
  const auto log = test::LoggedMessages(launcher_);
  EXPECT_EQ(std::count(log.begin(), log.end(), "Iniciando instalação..."), 1);
  EXPECT_EQ(log.back(), "Nenhuma instalação válida selecionada.");
  EXPECT_EQ(starts_, 0);
}

}  // namespace
}  // namespace rz
