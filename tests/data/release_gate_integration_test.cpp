// The release gate against the services' MariaDB release tables, with the machine's real
// fingerprint and, for the store module, a copy of the services' Firebird template as the shop's
// server database. Under Wine two things are missing: a Windows Firebird client, and the
// fingerprint (Wine's WMI has no Win32_BIOS.BIOSVersion), so no machine registers there. The
// cases that need either run on posix; under Wine a case of its own sees the refusal instead.
//
// Every case runs on the release database made from every schema file, with versions whose
// registrations take places and with versions counted as before, and on one that was never
// migrated (the server's named lock), each with sessions whose autocommit is on and off: with it
// off, a registration that is never committed is lost when the session goes.
#include "release/release_gate.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <ctime>
#include <thread>

#include "core/layout.h"
#include "cutting_relay.h"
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

constexpr const char* kCatchAll = "Não foi possível verificar a versão: ";

// The release database and its sessions, as a till meets them.
struct ReleaseSession {
  const char* name;
  bool migrated;  // every schema file applied
  bool autocommit;
  bool places;  // the versions' registrations take places (versoes.cota_por_vagas)
};

class ReleaseGateTest : public testing::TestWithParam<ReleaseSession> {
 protected:
  void SetUp() override {
    RZ_REQUIRE_SERVICES("RIZUVIVA_TEST_MARIADB_PORT");
    drive_.emplace();
    drive_->CreateInstallRoot();
    Sql("delete from versoes where programa in (-1, 0, 1, 2)");
    Sql("delete from versoes_clientes where prog_id in (-1, 0, 1, 2)");
    Sql("delete from ruvelina_lojas where cnpj = :c", {{"c", kCnpj}});
    launcher_ = Machine("Estavel", false);
  }

  DeploymentSettings Deployment() const {
    DeploymentSettings deployment = test::ServicesDeployment();
    deployment.releaseDbName =
        GetParam().migrated ? test::ReleaseDatabase() : test::UnmigratedReleaseDatabase();
    return deployment;
  }

  std::unique_ptr<Launcher> Machine(const std::string& channel, bool storeModule,
                                    DeploymentSettings deployment) const {
    auto launcher = std::make_unique<Launcher>(drive_->Folder() + "Rizuviva_launcher.exe",
                                               std::vector<std::string>{}, std::move(deployment),
                                               platform::RegionalFormats{",", "/", ":"});
    if (!GetParam().autocommit) launcher->webConn.SetAutocommit(false);
    launcher->state.releaseChannel = channel;
    launcher->state.storeModule = storeModule;
    launcher->state.versaoGeral = 2.4;
    launcher->state.versaoGeralUp = 2.5;
    return launcher;
  }
  std::unique_ptr<Launcher> Machine(const std::string& channel, bool storeModule) const {
    return Machine(channel, storeModule, Deployment());
  }

  void Sql(const std::string& sql, const test::ReleaseValues& values = {}) const {
    test::ReleaseSqlOn(ReleaseSettingsFrom(Deployment()), sql, values);
  }
  std::int32_t Count(const std::string& sql, const test::ReleaseValues& values = {}) const {
    return test::ReleaseCountOn(ReleaseSettingsFrom(Deployment()), sql, values);
  }

  // A version row: the release moment and the other columns as SQL text.
  void Version(std::int32_t program, double version, const std::string& columns) const {
    Sql(std::string("insert into versoes (programa, versao, cancelado, data_release, "
                    "quantidade_dia") +
            (GetParam().places ? ", cota_por_vagas" : "") + ") values (:prog, :versao, " + columns +
            (GetParam().places ? ", true" : "") + ")",
        {{"prog", program}, {"versao", version}});
  }

  void Registrations(std::int32_t program, int count, const std::string& when) const {
    for (int i = 0; i < count; ++i) {
      Sql("insert into versoes_clientes (pc_id, prog_id, versao, data) values "
          "('OUTRA', :prog, 2.5, " +
              when + ")",
          {{"prog", program}});
    }
  }

  int RegisteredToday(std::int32_t program) const {
    return Count(
        "select count(*) as n from versoes_clientes where prog_id = :prog and versao = 2.5 and "
        "DATE(data) = DATE(NOW())",
        {{"prog", program}});
  }

  std::vector<std::string> Log() const { return test::LoggedMessages(*launcher_); }

  std::optional<test::ScratchDrive> drive_;
  std::unique_ptr<Launcher> launcher_;
};

INSTANTIATE_TEST_SUITE_P(
    Sessions, ReleaseGateTest,
    testing::Values(ReleaseSession{"Places", true, true, true},
                    ReleaseSession{"PlacesAutocommitOff", true, false, true},
                    ReleaseSession{"Migrated", true, true, false},
                    ReleaseSession{"MigratedAutocommitOff", true, false, false},
                    ReleaseSession{"Unmigrated", false, true, false},
                    ReleaseSession{"UnmigratedAutocommitOff", false, false, false}),
    [](const testing::TestParamInfo<ReleaseSession>& session) {
      return std::string(session.param.name);
    });

TEST(CodigoPrograma, ByChannelAndStoreModule) {
  EXPECT_EQ(CodigoPrograma("Estavel", false), 0);
  EXPECT_EQ(CodigoPrograma("Beta", false), 1);
  EXPECT_EQ(CodigoPrograma("beta", false), -1);
  EXPECT_EQ(CodigoPrograma("", false), -1);
  EXPECT_EQ(CodigoPrograma("Beta", true), 2);
  EXPECT_EQ(CodigoPrograma("Outro", true), 2);
}

TEST_P(ReleaseGateTest, OnlyTheNewestVersionNotCancelledAndReleasedPasses) {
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
    Sql("delete from versoes where programa = 0");
    if (!c.columns.empty()) Version(0, c.version, c.columns);
    EXPECT_EQ(VerificarLiberacao(*launcher_), c.admitted) << c.name;
    EXPECT_EQ(Log().back(), c.last) << c.name;
  }
  const auto log = Log();
  EXPECT_EQ(log.front(), "Verificando se a atualização está disponível...");
  EXPECT_EQ(std::count(log.begin(), log.end(), std::string(kRefusedNewer)), 3);
}

TEST_P(ReleaseGateTest, AScheduledVersionWaitsAndSaysUntilWhen) {
  Version(0, 2.5, "false, DATE_ADD(NOW(), INTERVAL 1 MINUTE), 0");
  const std::string expected =
      "Essa atualização foi agendada para " +
      test::ReleaseTextOn(ReleaseSettingsFrom(Deployment()),
                          "select DATE_FORMAT(data_release, '%d/%m/%Y %H:%i') as t from versoes "
                          "where programa = 0");
  EXPECT_FALSE(VerificarLiberacao(*launcher_));
  EXPECT_EQ(Log().back(), expected);
}

#ifndef _WIN32
// A till's account granted as the README says for its database (on one without the later
// schema files: no write to versoes at all) registers within the quota: the gate takes the form
// of the quota step that the database has, not the one a refused write would suggest.
TEST_P(ReleaseGateTest, ATillWithTheReadmesGrantsRegistersOnEitherSchema) {
  RZ_REQUIRE_SERVICES("RIZUVIVA_TEST_MARIADB_TILL_USER");
  Version(0, 2.5, "false, NULL, 2");
  DeploymentSettings deployment = Deployment();
  deployment.releaseDbUser = test::Service("RIZUVIVA_TEST_MARIADB_TILL_USER");
  auto till = Machine("Estavel", false, deployment);
  EXPECT_TRUE(VerificarLiberacao(*till));
  EXPECT_EQ(RegisteredToday(0), 1);
  const auto log = test::LoggedMessages(*till);
  EXPECT_EQ(std::vector<std::string>(log.end() - 3, log.end()),
            (std::vector<std::string>{"Verificando limite de clientes.",
                                      "Atualização disponível, me colocarei como tentativa.",
                                      "Registrado, agora irei continuar a atualização..."}))
      << testing::PrintToString(log);
}

TEST_P(ReleaseGateTest, TheDailyQuotaCountsTodaysRegistrationsOnTheServersDay) {
  Version(0, 2.5, "false, NULL, 3");
  Registrations(0, 2, "NOW()");
  // Yesterday's do not count (as many as the quota: with places they fill yesterday's).
  Registrations(0, 3, "DATE_SUB(NOW(), INTERVAL 1 DAY)");
  EXPECT_TRUE(VerificarLiberacao(*launcher_));
  EXPECT_EQ(RegisteredToday(0), 3);
  const auto log = Log();
  // The lines the gate has always logged, whichever form of the quota step the database has.
  EXPECT_EQ(std::vector<std::string>(log.end() - 3, log.end()),
            (std::vector<std::string>{"Verificando limite de clientes.",
                                      "Atualização disponível, me colocarei como tentativa.",
                                      "Registrado, agora irei continuar a atualização..."}));
  // The row carries the fingerprint, the program code and the version.
  EXPECT_EQ(Count("select count(*) as n from versoes_clientes where prog_id = 0 and "
                  "pc_id <> 'OUTRA' and length(pc_id) = 32 and versao = 2.5"),
            1);

  EXPECT_FALSE(VerificarLiberacao(*launcher_));  // 3 of 3
  EXPECT_EQ(Log().back(), kQuotaFull);
  EXPECT_EQ(RegisteredToday(0), 3);
  if (GetParam().places) {
    // A launcher that does not know places registers without one: the trigger refuses it now.
    try {
      Registrations(0, 1, "NOW()");
      ADD_FAILURE() << "a registration beyond the places";
    } catch (const ReleaseDatabaseError& error) {
      EXPECT_NE(std::string(error.what()).find("cota do dia completa"), std::string::npos)
          << error.what();
    }
    EXPECT_EQ(RegisteredToday(0), 3);
  }

  // Deleting the day's registrations, as the vendor does, frees their places too.
  Sql("delete from versoes_clientes where prog_id = 0 and data >= CURDATE()");
  EXPECT_TRUE(VerificarLiberacao(*launcher_));
  EXPECT_EQ(RegisteredToday(0), 1);
  if (GetParam().places) {
    EXPECT_EQ(Count("select count(*) as n from versoes_vagas where programa = 0 and versao = 2.5 "
                    "and dia = CURDATE()"),
              1);
  }

  // A quota lowered during its day: the registrations made before count, whatever place they
  // took, so a day that already holds as many as the new quota is full, for launchers that know
  // places and for those that do not.
  Sql("delete from versoes_clientes where prog_id = 0");
  Sql("update versoes set quantidade_dia = 100 where programa = 0");
  if (GetParam().places) {
    // Taken above the quota that comes next, so that every place below it is free.
    for (int place = 10; place < 16; ++place) {
      Sql("insert into versoes_clientes (pc_id, prog_id, versao, data, vaga) values ('OUTRA', 0, "
          "2.5, NOW(), :vaga)",
          {{"vaga", place}});
    }
  } else {
    Registrations(0, 6, "NOW()");
  }
  Sql("update versoes set quantidade_dia = 4 where programa = 0");
  EXPECT_FALSE(VerificarLiberacao(*launcher_));
  EXPECT_EQ(Log().back(), kQuotaFull);
  if (GetParam().places) {
    EXPECT_THROW(Registrations(0, 1, "NOW()"), ReleaseDatabaseError);
  }
  EXPECT_EQ(RegisteredToday(0), 6);

  Sql("update versoes set quantidade_dia = -1 where programa = 0");
  Sql("delete from versoes_clientes where prog_id = 0");
  EXPECT_FALSE(VerificarLiberacao(*launcher_));
  EXPECT_EQ(Log().back(), kQuotaFull);
}

TEST_P(ReleaseGateTest, AStoreMayBePinnedAtAVersion) {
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
    Sql("delete from ruvelina_lojas where cnpj = :c", {{"c", kCnpj}});
    Sql("insert into ruvelina_lojas (cnpj, v_fixa) values (:c, :v)",
        {{"c", kCnpj}, {"v", c.pinned}});
    EXPECT_EQ(store(), c.admitted) << c.pinned;
    EXPECT_EQ(Log().back(), c.admitted ? kPinnedAllowed : kPinnedRefused) << c.pinned;
  }

  // A quota applies to the store module's code too, and then the pin is not looked at.
  Sql("update versoes set quantidade_dia = 2 where programa = 2");
  EXPECT_TRUE(store());
  EXPECT_EQ(Log().back(), "Registrado, agora irei continuar a atualização...");
}

TEST_P(ReleaseGateTest, AStoreWithoutCompanyRecordOrDatabase) {
  test::InstallServerDatabase();
  Version(2, 2.5, "false, NULL, 0");
  // An empty local company record gives an empty CNPJ, which no shop has.
  launcher_ = Machine("Estavel", true);
  EXPECT_TRUE(VerificarLiberacao(*launcher_));
  EXPECT_EQ(Log().back(), kPinnedAllowed);

  platform::RemoveFile(kServerDatabasePath);
  launcher_ = Machine("Estavel", true);
  EXPECT_FALSE(VerificarLiberacao(*launcher_));
  EXPECT_EQ(Log().back().rfind(kCatchAll, 0), 0u) << Log().back();
}

// Every till of a chain starts at about the same minute: 200 gate checks at once, each on its
// own connection, against a quota of 20 and against one of 200. With places, half the tills of
// two storms are launchers that do not know them (an account that cannot see them): the
// database's trigger puts their registrations in places.
TEST_P(ReleaseGateTest, AStormOfStartsAdmitsExactlyTheQuota) {
  constexpr int kMachines = 200;
  const struct {
    double version;
    int quota;
    int withoutPlaces;  // tills that do not know places, one in so many (0: none)
  } storms[] = {{2.5, 20, 0}, {2.6, 200, 0}, {2.7, 20, 2}, {2.8, 200, 2}};
  for (const auto& storm : storms) {
    if (storm.withoutPlaces != 0 && !GetParam().places) continue;
    Version(0, storm.version, "false, NULL, " + std::to_string(storm.quota));
    std::vector<std::unique_ptr<Launcher>> machines;
    for (int i = 0; i < kMachines; ++i) {
      DeploymentSettings deployment = Deployment();
      if (storm.withoutPlaces != 0 && i % storm.withoutPlaces == 0) {
        deployment.releaseDbUser = test::Service("RIZUVIVA_TEST_MARIADB_TILL_002_USER");
      }
      machines.push_back(Machine("Estavel", false, deployment));
      machines.back()->state.versaoGeralUp = storm.version;
    }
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
    const std::string name = std::to_string(storm.version);
    const int registered =
        Count("select count(*) as n from versoes_clientes where prog_id = 0 and versao = :v",
              {{"v", storm.version}});
    EXPECT_EQ(registered, storm.quota) << name;
    EXPECT_EQ(admitted, storm.quota) << name;
    if (storm.withoutPlaces == 0) {
      EXPECT_EQ(waiting, kMachines - storm.quota) << name;
    }
    if (GetParam().places) {
      EXPECT_EQ(Count("select count(*) as n from versoes_vagas where programa = 0 and versao = "
                      ":v and dia = CURDATE() and vaga between 0 and :q - 1",
                      {{"v", storm.version}, {"q", storm.quota}}),
                storm.quota)
          << name;
    }
  }
}

// A till whose clock is a day behind the server's.
class TillClockADayBehind {
 public:
  TillClockADayBehind() {
    if (const char* zone = std::getenv("TZ")) previous_ = zone;
    setenv("TZ", "<-24>24", 1);
    tzset();
  }
  ~TillClockADayBehind() {
    if (previous_) {
      setenv("TZ", previous_->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }
  TillClockADayBehind(const TillClockADayBehind&) = delete;
  TillClockADayBehind& operator=(const TillClockADayBehind&) = delete;

 private:
  std::optional<std::string> previous_;
};

// The day that the quota counts is the server's, so the row must fall on it whatever the till's
// clock says: a row dated by a wrong till clock would never be counted and the quota would
// overrun.
TEST_P(ReleaseGateTest, TheRegistrationCarriesTheServersClock) {
  const TillClockADayBehind clock;
  Version(0, 2.5, "false, NULL, 3");
  Registrations(0, 2, "NOW()");
  EXPECT_TRUE(VerificarLiberacao(*launcher_));
  EXPECT_EQ(Count("select count(*) as n from versoes_clientes where prog_id = 0 and "
                  "pc_id <> 'OUTRA' and abs(timestampdiff(second, data, NOW())) < 120"),
            1);
  EXPECT_FALSE(VerificarLiberacao(*launcher_));
  EXPECT_EQ(Log().back(), kQuotaFull);
  EXPECT_EQ(RegisteredToday(0), 3);
}

// A deadlock, or a certification lost to another node of a cluster, runs the registration again
// after a pause; a bounded number of times, then the check fails and the till asks again at its
// next start. The conflicts here come from a trigger that answers the registration with the
// server's deadlock error as often as a counter of its own says (a MEMORY table, which the
// rollback of the failed statement leaves alone).
TEST_P(ReleaseGateTest, ConflictsRunTheRegistrationAgainWithinABound) {
  Sql("drop trigger if exists conflito_simulado");
  Sql("create or replace table conflitos (restantes int) engine=memory");
  Sql("create trigger conflito_simulado before insert on versoes_clientes for each row "
      "if new.versao = 7.5 and (select restantes from conflitos) > 0 then "
      "update conflitos set restantes = restantes - 1; "
      "signal sqlstate '40001' set mysql_errno = 1213, message_text = 'Deadlock simulado'; "
      "end if");
  Version(0, 7.5, "false, NULL, 5");
  const struct {
    int conflicts;
    bool admitted;
    int registered;
  } cases[] = {{3, true, 1}, {1000, false, 1}};
  for (const auto& c : cases) {
    Sql("delete from conflitos");
    Sql("insert into conflitos values (:n)", {{"n", c.conflicts}});
    launcher_ = Machine("Estavel", false);
    launcher_->state.versaoGeralUp = 7.5;
    EXPECT_EQ(VerificarLiberacao(*launcher_), c.admitted) << c.conflicts;
    EXPECT_EQ(Count("select count(*) as n from versoes_clientes where prog_id = 0 and "
                    "versao = 7.5"),
              c.registered)
        << c.conflicts;
    const std::string last = Log().back();
    if (c.admitted) {
      EXPECT_EQ(last, "Registrado, agora irei continuar a atualização...");
    } else {
      EXPECT_EQ(last.rfind(kCatchAll, 0), 0u) << last;
      EXPECT_NE(last.find("Deadlock simulado"), std::string::npos) << last;
    }
  }
  Sql("drop trigger conflito_simulado");
  Sql("drop table conflitos");
}
#else
// A fingerprint that cannot be read refuses the machine only where it would register: nothing is
// registered then, and a full quota is a wait as on any machine.
TEST_P(ReleaseGateTest, AMachineWithoutFingerprintNeverRegisters) {
  Version(0, 2.5, "false, NULL, 3");
  Registrations(0, 2, "NOW()");
  EXPECT_FALSE(VerificarLiberacao(*launcher_));
  EXPECT_EQ(Log().back().rfind(kCatchAll, 0), 0u) << Log().back();
  EXPECT_NE(Log().back().find("0x80041002"), std::string::npos) << Log().back();
  EXPECT_EQ(RegisteredToday(0), 2);

  Registrations(0, 1, "NOW()");
  EXPECT_FALSE(VerificarLiberacao(*launcher_));
  EXPECT_EQ(Log().back(), kQuotaFull);
  EXPECT_EQ(RegisteredToday(0), 3);
}
#endif

// The session is lost while the registration holds the version's turn (or the server's lock, or
// its place before the commit): a new session would count and register without it, so the check
// fails instead, and the till asks again at its next start.
TEST_P(ReleaseGateTest, ASessionLostWhileTheTurnIsHeldFailsTheCheck) {
#ifdef _WIN32
  // Without a fingerprint a registration in places never begins: nothing is held to lose.
  if (GetParam().places) GTEST_SKIP() << "no fingerprint under Wine";
#endif
  Version(0, 2.5, "false, NULL, 3");
  DeploymentSettings deployment = Deployment();
  test::CuttingRelay relay(test::Service("RIZUVIVA_TEST_MARIADB_HOST"),
                           std::stoi(test::Service("RIZUVIVA_TEST_MARIADB_PORT")),
                           GetParam().places     ? "insert into versoes_clientes"
                           : GetParam().migrated ? "update versoes set registros"
                                                 : "GET_LOCK");
  deployment.releaseDbServer = "127.0.0.1:" + std::to_string(relay.Port());
  launcher_ = Machine("Estavel", false, std::move(deployment));

  EXPECT_FALSE(VerificarLiberacao(*launcher_));
  EXPECT_TRUE(relay.Cut());
  const std::string last = Log().back();
  EXPECT_EQ(last.rfind(kCatchAll, 0), 0u) << last;
  EXPECT_NE(last.find("lost while it held"), std::string::npos) << last;
  EXPECT_EQ(RegisteredToday(0), 0);

  // The next check opens a new session and goes on.
  launcher_->state.statusText.Set("");
  const bool admitted = VerificarLiberacao(*launcher_);
#ifndef _WIN32
  EXPECT_TRUE(admitted);
  EXPECT_EQ(RegisteredToday(0), 1);
#else
  EXPECT_FALSE(admitted);  // no fingerprint under Wine
  EXPECT_NE(Log().back().find("0x80041002"), std::string::npos) << Log().back();
#endif
}

}  // namespace
}  // namespace rz
