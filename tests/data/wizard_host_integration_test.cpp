// The wizard's server test against the services' Firebird server: the typed host as the host of
// the server test profile, the server database at its fixed path on that machine.
#include <gtest/gtest.h>

#include "install/wizard.h"
#include "services_launcher.h"
#include "support/scratch_drive.h"
#include "support/test_launcher.h"
#include "test_services.h"

namespace rz {
namespace {

class WizardHostTest : public testing::Test {
 protected:
  void SetUp() override {
    RZ_REQUIRE_SERVICES("RIZUVIVA_TEST_FIREBIRD_PORT");
    drive_.emplace();
    test::InstallServerDatabase();
    launcher_ = test::ServicesLauncher(*drive_);
    launcher_->frm.SetWizardHandlers(MakeWizardHandlers(*launcher_, [this] { ++starts_; }));
    launcher_->frm.ShowPage(Page::tabinstalacao4, false);
  }

  std::optional<test::ScratchDrive> drive_;
  std::unique_ptr<Launcher> launcher_;
  int starts_ = 0;
};

TEST_F(WizardHostTest, AHostThatAnswersLetsTheInstallationStart) {
  Tfrmprincipal& frm = launcher_->frm;
  // First a host where nothing answers: the message, the entry open again, the error logged.
  frm.Type(Entry::ed_host, "127.0.0.1/1");
  frm.KeyDown(Entry::ed_host, kEnterKey);
  EXPECT_EQ(frm.btn_host(), kHostTestCaption);
  EXPECT_TRUE(frm.lbl_retorno_host().visible);
  EXPECT_EQ(frm.lbl_retorno_host().text, "Erro ao fazer conexão com o host. Verifique o log.");
  EXPECT_TRUE(frm.Enabled(Entry::ed_host));
  EXPECT_EQ(test::LoggedMessages(*launcher_).size(), 1u);
  EXPECT_EQ(starts_, 0);

  // Then the shop's server, typed again (short: the entry takes 14 characters).
  frm.Type(Entry::ed_host, "127.1/" + test::Service("RIZUVIVA_TEST_FIREBIRD_PORT"));
  frm.Click(Button::btn_host);
  EXPECT_EQ(frm.btn_host(), kHostStartCaption);
  EXPECT_FALSE(frm.lbl_retorno_host().visible);
  EXPECT_FALSE(frm.Enabled(Entry::ed_host));
  EXPECT_TRUE(launcher_->fbconn.Connected());  // it stays open for the installation
  EXPECT_EQ(starts_, 0);
  frm.Click(Button::btn_host);
  EXPECT_EQ(starts_, 1);
}

}  // namespace
}  // namespace rz
