// The release gate against the services' MariaDB release tables, with the machine's real
// fingerprint and, for the store module, a copy of the services' Firebird template as the shop's
// server database. Under Wine two things are missing: a Windows Firebird client, and the
// fingerprint (Wine's WMI has no Win32_BIOS.BIOSVersion), so no machine registers there. The
// cases that need either run on posix; under Wine a case of its own sees the refusal instead.
#include "release/release_gate.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "core/layout.h"
#include "platform/files.h"
#include "platform/local_time.h"
#include "services_launcher.h"
#include "support/scratch_drive.h"
#include "support/test_launcher.h"
#include "test_services.h"

namespace rz {
namespace {

constexpr const char* kRefusedNewer =
    "Existe uma versão mais recente disponível, talvez uma versão de correção?";
constexpr const char* kQuotaFull =
    "Quantidade de atualizações por dia atingida, aguardando minha vez.";
constexpr const char* kPinnedAllowed =
    "Atualização liberada. Versão para atualizar menor que a versão fixada ou o cliente tem "
    "acesso a ultima versão.";
constexpr const char* kPinnedRefused =
    "Atualização negada. Versão para atualizar maior que a versão fixada ou o cliente tem acesso "
    "a ultima versão.";
const std::string kCnpj = "98765432000110";

class ReleaseGateTest : public testing::Test {
 protected:
  void SetUp() override {
    RZ_REQUIRE_SERVICES("RIZUVIVA_TEST_MARIADB_PORT");
    drive_.emplace();
    drive_->CreateInstallRoot();
    test::ReleaseSql("delete from versoes where programa in (-1, 0, 1, 2)");
    test::ReleaseSql("delete from versoes_clientes where prog_id in (-1, 0, 1, 2)");
    test::ReleaseSql("delete from ruvelina_lojas where cnpj = :c", {{"c", kCnpj}});
    launcher_ = Machine("Estavel", false);
  }

  std::unique_ptr<Launcher> Machine(const std::string& channel, bool storeModule) const {
    auto launcher = test::ServicesLauncher(*drive_);
    launcher->state.releaseChannel = channel;
    launcher->state.storeModule = storeModule;
    launcher->state.versaoGeral = 2.4;
    launcher->state.versaoGeralUp = 2.5;
    return launcher;
  }

  // A version row: the release moment and the other columns as SQL text.
  static void Version(std::int32_t program, double version, const std::string& columns) {
    test::ReleaseSql(
        "insert into versoes (programa, versao, cancelado, data_release, "
        "quantidade_dia) values (:prog, :versao, " +
            columns + ")",
        {{"prog", program}, {"versao", version}});
  }

  static void Registrations(std::int32_t program, int count, const std::string& when) {
    for (int i = 0; i < count; ++i) {
      test::ReleaseSql(
          "insert into versoes_clientes (pc_id, prog_id, versao, data) values "
          "('OUTRA', :prog, 2.5, " +
              when + ")",
          {{"prog", program}});
    }
  }

  static int RegisteredToday(std::int32_t program) {
    return test::ReleaseCount(
        "select count(*) as n from versoes_clientes where prog_id = :prog and versao = 2.5 and "
        "DATE(data) = DATE(NOW())",
        {{"prog", program}});
  }

  std::vector<std::string> Log() const { return test::LoggedMessages(*launcher_); }

  std::optional<test::ScratchDrive> drive_;
  std::unique_ptr<Launcher> launcher_;
};

TEST(CodigoPrograma, ByChannelAndStoreModule) {
  EXPECT_EQ(CodigoPrograma("Estavel", false), 0);
  EXPECT_EQ(CodigoPrograma("Beta", false), 1);
  EXPECT_EQ(CodigoPrograma("beta", false), -1);
  EXPECT_EQ(CodigoPrograma("", false), -1);
  EXPECT_EQ(CodigoPrograma("Beta", true), 2);
  EXPECT_EQ(CodigoPrograma("Outro", true), 2);
}

TEST_F(ReleaseGateTest, OnlyTheNewestVersionNotCancelledAndReleasedPasses) {
  const struct {
    const char* name;
    double version;
    std::string columns;
    bool admitted;
    const char* last;
  } cases[] = {
      {"no row for the program", 0, "", false,
       "Launcher irá aguardar que o Downloader faça o "
       "seu trabalho."},
      {"a newer version", 2.6, "false, NULL, 0", false,
       "Launcher irá aguardar que o Downloader faça o seu trabalho."},
      {"an older version", 2.4, "false, NULL, 0", false,
       "Launcher irá aguardar que o Downloader faça o seu trabalho."},
      {"cancelled", 2.5, "true, NULL, 0", false, "Atualização foi cancelada pelo servidor"},
      {"everything NULL", 2.5, "NULL, NULL, NULL", true, "Atualização liberada."},
      {"released this very second", 2.5, "false, NOW(), 0", true, "Atualização liberada."},
  };
  for (const auto& c : cases) {
    test::ReleaseSql("delete from versoes where programa = 0");
    if (!c.columns.empty()) Version(0, c.version, c.columns);
    EXPECT_EQ(VerificarLiberacao(*launcher_), c.admitted) << c.name;
    EXPECT_EQ(Log().back(), c.last) << c.name;
  }
  const auto log = Log();
  EXPECT_EQ(log.front(), "Verificando se a atualização está disponível...");
  EXPECT_EQ(std::count(log.begin(), log.end(), std::string(kRefusedNewer)), 3);
}

TEST_F(ReleaseGateTest, AScheduledVersionWaitsAndSaysUntilWhen) {
  Version(0, 2.5, "false, DATE_ADD(NOW(), INTERVAL 1 MINUTE), 0");
  const std::string expected =
      "Essa atualização foi agendada para " +
      test::ReleaseText(
          "select DATE_FORMAT(data_release, '%d/%m/%Y %H:%i') as t from versoes "
          "where programa = 0");
  EXPECT_FALSE(VerificarLiberacao(*launcher_));
  EXPECT_EQ(Log().back(), expected);
}

#ifndef _WIN32
TEST_F(ReleaseGateTest, TheDailyQuotaCountsTodaysRegistrationsOnTheServersDay) {
  Version(0, 2.5, "false, NULL, 3");
  Registrations(0, 2, "NOW()");
  Registrations(0, 5, "DATE_SUB(NOW(), INTERVAL 1 DAY)");  // yesterday's do not count
  EXPECT_TRUE(VerificarLiberacao(*launcher_));
  EXPECT_EQ(RegisteredToday(0), 3);
  const auto log = Log();
  EXPECT_EQ(std::vector<std::string>(log.end() - 3, log.end()),
            (std::vector<std::string>{"Verificando limite de clientes.",
                                      "Atualização disponível, me colocarei como tentativa.",
                                      "Registrado, agora irei continuar a atualização..."}));
  // The row carries the fingerprint, the program code and the version.
  EXPECT_EQ(test::ReleaseCount("select count(*) as n from versoes_clientes where prog_id = 0 and "
                               "pc_id <> 'OUTRA' and length(pc_id) = 32 and versao = 2.5",
                               {}),
            1);

  EXPECT_FALSE(VerificarLiberacao(*launcher_));  // 3 of 3
  EXPECT_EQ(Log().back(), kQuotaFull);
  EXPECT_EQ(RegisteredToday(0), 3);

  test::ReleaseSql("update versoes set quantidade_dia = -1 where programa = 0");
  test::ReleaseSql("delete from versoes_clientes where prog_id = 0");
  EXPECT_FALSE(VerificarLiberacao(*launcher_));
  EXPECT_EQ(Log().back(), kQuotaFull);
}

TEST_F(ReleaseGateTest, AStoreMayBePinnedAtAVersion) {
  test::InstallServerDatabase();
  test::LocalSql({"insert into c000004 (codigo, cnpj) values (1, '98.765.432/0001-10')"});
  const auto store = [&] {
    launcher_ = Machine("Beta", true);
    return VerificarLiberacao(*launcher_);
  };
  Version(2, 2.5, "false, NULL, 0");
  EXPECT_TRUE(store()) << "a shop without row";
  EXPECT_EQ(Log().back(), kPinnedAllowed);

  const struct {
    double pinned;
    bool admitted;
  } cases[] = {{0, true}, {2.4, false}, {2.5, true}, {3, true}};
  for (const auto& c : cases) {
    test::ReleaseSql("delete from ruvelina_lojas where cnpj = :c", {{"c", kCnpj}});
    test::ReleaseSql("insert into ruvelina_lojas (cnpj, v_fixa) values (:c, :v)",
                     {{"c", kCnpj}, {"v", c.pinned}});
    EXPECT_EQ(store(), c.admitted) << c.pinned;
    EXPECT_EQ(Log().back(), c.admitted ? kPinnedAllowed : kPinnedRefused) << c.pinned;
  }

  // A quota applies to the store module's code too, and then the pin is not looked at.
  test::ReleaseSql("update versoes set quantidade_dia = 2 where programa = 2");
  EXPECT_TRUE(store());
  EXPECT_EQ(Log().back(), "Registrado, agora irei continuar a atualização...");
}

TEST_F(ReleaseGateTest, AStoreWithoutCompanyRecordOrDatabase) {
  test::InstallServerDatabase();
  Version(2, 2.5, "false, NULL, 0");
  // An empty local company record gives an empty CNPJ, which no shop has.
  launcher_ = Machine("Estavel", true);
  EXPECT_TRUE(VerificarLiberacao(*launcher_));
  EXPECT_EQ(Log().back(), kPinnedAllowed);

  platform::RemoveFile(kServerDatabasePath);
  launcher_ = Machine("Estavel", true);
  EXPECT_FALSE(VerificarLiberacao(*launcher_));
  EXPECT_EQ(Log().back().rfind("Não foi possível verificar a versão: ", 0), 0u) << Log().back();
}

// Every till of a chain starts at about the same minute: 200 gate checks at once, each on its
// own connection, against a quota of 20.
TEST_F(ReleaseGateTest, AStormOfStartsAdmitsExactlyTheQuota) {
  Version(0, 2.5, "false, NULL, 20");
  constexpr int kMachines = 200;
  std::vector<std::unique_ptr<Launcher>> machines;
  for (int i = 0; i < kMachines; ++i) machines.push_back(Machine("Estavel", false));
  std::atomic<int> admitted{0};
  std::atomic<int> waiting{0};
  std::vector<std::thread> threads;
  for (auto& machine : machines) {
    threads.emplace_back([&, launcher = machine.get()] {
      if (VerificarLiberacao(*launcher)) {
        ++admitted;
      } else if (launcher->state.statusText.Copy() == kQuotaFull) {
        ++waiting;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(admitted, 20);
  EXPECT_EQ(waiting, kMachines - 20);
  EXPECT_EQ(RegisteredToday(0), 20);
}
#else
// A fingerprint that cannot be read refuses the machine only where it would register: nothing is
// registered then, and a full quota is a wait as on any machine.
TEST_F(ReleaseGateTest, AMachineWithoutFingerprintNeverRegisters) {
  Version(0, 2.5, "false, NULL, 3");
  Registrations(0, 2, "NOW()");
  EXPECT_FALSE(VerificarLiberacao(*launcher_));
  EXPECT_EQ(Log().back().rfind("Não foi possível verificar a versão: ", 0), 0u) << Log().back();
  EXPECT_NE(Log().back().find("0x80041002"), std::string::npos) << Log().back();
  EXPECT_EQ(RegisteredToday(0), 2);

  Registrations(0, 1, "NOW()");
  EXPECT_FALSE(VerificarLiberacao(*launcher_));
  EXPECT_EQ(Log().back(), kQuotaFull);
  EXPECT_EQ(RegisteredToday(0), 3);
}
#endif

}  // namespace
}  // namespace rz
