// The store's own settings, from the services' MariaDB (the shop's row) into a copy of the
// services' Firebird template (the payment-method table) and the store module's files.
#include "release/store_settings.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "core/layout.h"
#include "platform/files.h"
#include "platform/profile_ini.h"
#include "services_launcher.h"
#include "support/scratch_drive.h"
#include "support/test_launcher.h"
#include "test_services.h"

namespace rz {
namespace {

const std::string kCnpj = "12345678000190";
const std::string kFormas = kInstallRoot + "PDV\\rizuviva_module\\Formas.txt";
const std::string kConfig = kInstallRoot + "PDV\\rizuviva_module\\RizuvivaConfig.ini";

class StoreSettingsTest : public testing::Test {
 protected:
  void SetUp() override {
    RZ_REQUIRE_SERVICES("RIZUVIVA_TEST_MARIADB_PORT");
    drive_.emplace();
    drive_->CreateInstallRoot();
    test::InstallServerDatabase();
    test::LocalSql({"insert into c000004 (codigo, cnpj) values (1, '12.345.678/0001-90')"});
    test::ReleaseSql("delete from ruvelina_lojas where cnpj = :cnpj", {{"cnpj", kCnpj}});
    launcher_ = test::ServicesLauncher(*drive_);
  }

  static void ShopRow(const std::string& formas, const std::string& switches) {
    test::ReleaseSql(
        "insert into ruvelina_lojas (cnpj, formas_adc, promo_a1, promo_a2, promo_a3, "
        "promo_a4, att_cafe) values (:cnpj, :formas, " +
            switches + ")",
        {{"cnpj", kCnpj}, {"formas", formas}});
  }

  static std::string Methods() {
    return test::LocalValue(
        "select cast(list(codigo || '=' || formapgto, ',') as varchar(500)) from "
        "(select codigo, formapgto from c000014 order by codigo)");
  }

  static std::string Switches() {
    std::string text;
    for (const char* key : {"promo1", "promo2", "promo3", "promo4", "att_cafe"}) {
      text += platform::ReadProfileText(kConfig, "CONFIG", key, "-");
    }
    return text;
  }

  std::vector<std::string> Log() const { return test::LoggedMessages(*launcher_); }

  std::optional<test::ScratchDrive> drive_;
  std::unique_ptr<Launcher> launcher_;
};

TEST_F(StoreSettingsTest, MethodsListAndSwitches) {
  ShopRow("A;;B; c;;;;;;;K;", "true, false, NULL, true, true");
  test::WriteBytes(kFormas,
                   "\xEF\xBB\xBF"
                   "Dinheiro\r\nCart\xC3\xA3o\r\n");
  test::WriteBytes(kConfig, "[OUTRA]\r\nx=1\r\n");
  ConfigurarLoja(*launcher_);

  EXPECT_EQ(Methods(), "000100=A,0001010=K,000102=B,000103= c");
  // The list keeps its byte-order mark and gains the new names.
  EXPECT_EQ(test::ReadBytes(kFormas),
            "\xEF\xBB\xBF"
            "Dinheiro\r\nCart\xC3\xA3o\r\nA\r\nB\r\n c\r\nK\r\n");
  EXPECT_EQ(Switches(), "10011");
  EXPECT_EQ(platform::ReadProfileText(kConfig, "OUTRA", "x", ""), "1");
  EXPECT_EQ(Log(), (std::vector<std::string>{"Procurando por modificações especiais Ruvelina...",
                                             "Modificações encontradas."}));

  // The next morning: nothing added twice, changed switches written.
  test::ReleaseSql("update ruvelina_lojas set promo_a3 = true, att_cafe = false where cnpj = :c",
                   {{"c", kCnpj}});
  ConfigurarLoja(*launcher_);
  EXPECT_EQ(Methods(), "000100=A,0001010=K,000102=B,000103= c");
  EXPECT_EQ(test::ReadBytes(kFormas),
            "\xEF\xBB\xBF"
            "Dinheiro\r\nCart\xC3\xA3o\r\nA\r\nB\r\n c\r\nK\r\n");
  EXPECT_EQ(Switches(), "10110");
  EXPECT_EQ(Log().back(), "Modificações encontradas.");
}

TEST_F(StoreSettingsTest, AShopWithoutRowTouchesNothing) {
  ConfigurarLoja(*launcher_);
  EXPECT_EQ(Log(), std::vector<std::string>{"Procurando por modificações especiais Ruvelina..."});
  EXPECT_FALSE(platform::FileExists(kConfig));
  EXPECT_EQ(Methods(), "");
}

TEST_F(StoreSettingsTest, EmptyMethodsStillWriteTheSwitches) {
  ShopRow("", "NULL, NULL, NULL, NULL, true");
  platform::MakeDirectories(kInstallRoot + kStoreModuleFolder);
  ConfigurarLoja(*launcher_);
  EXPECT_FALSE(platform::FileExists(kFormas));  // neither read nor written
  EXPECT_EQ(Switches(), "00001");
}

// Failures end the step with one line; what was committed before stays.
TEST_F(StoreSettingsTest, FailuresEndTheStepWithOneLine) {
  const std::string prefix = "Erro ao processar configurações do cliente: ";
  const auto failure = [&] {
    const auto log = Log();
    return std::count_if(log.begin(), log.end(),
                         [&](const std::string& m) { return m.rfind(prefix, 0) == 0; });
  };

  // A missing list file fails before any insertion; no switch is written.
  ShopRow("A;B", "true, true, true, true, true");
  ConfigurarLoja(*launcher_);
  EXPECT_EQ(failure(), 1);
  EXPECT_EQ(Methods(), "");
  EXPECT_FALSE(platform::FileExists(kConfig));

  // An insertion that the table refuses (a name longer than its column) stops the step: the
  // earlier row stays committed, the list file and the switches are not written.
  test::ReleaseSql("update ruvelina_lojas set formas_adc = :f where cnpj = :c",
                   {{"f", "A;" + std::string(80, 'x') + ";C"}, {"c", kCnpj}});
  test::WriteBytes(kFormas, "Dinheiro\r\n");
  ConfigurarLoja(*launcher_);
  EXPECT_EQ(failure(), 2);
  EXPECT_EQ(Methods(), "000100=A");
  EXPECT_EQ(test::ReadBytes(kFormas), "Dinheiro\r\n");
  EXPECT_FALSE(platform::FileExists(kConfig));

  // A local database that cannot be opened fails at the first step.
  platform::RemoveFile(kServerDatabasePath);
  launcher_->fbconn.Close();
  ConfigurarLoja(*launcher_);
  EXPECT_EQ(failure(), 3);
}

}  // namespace
}  // namespace rz
