// A visit's report to the vendor (resultados_caixas) against the services' MariaDB: what the gate
// decided, with the line it logged; the till's own account with the README's grants; the queue in
// the install root when the database is out of reach, bounded, and delivered at a later visit
// with the moments the visits ended.
#include "release/visit_outcome.h"

#include <gtest/gtest.h>

#include "core/layout.h"
#include "platform/files.h"
#include "release/release_gate.h"
#include "services_launcher.h"
#include "support/scratch_drive.h"
#include "support/test_launcher.h"
#include "test_services.h"

namespace rz {
namespace {

class VisitOutcomeTest : public testing::Test {
 protected:
  void SetUp() override {
    RZ_REQUIRE_SERVICES("RIZUVIVA_TEST_MARIADB_PORT");
    drive_.emplace();
    drive_->CreateInstallRoot();
    Sql("delete from versoes where programa = 0");
    Sql("delete from versoes_clientes where prog_id = 0");
    Sql("delete from resultados_caixas");
  }

  std::unique_ptr<Launcher> Machine(DeploymentSettings deployment = test::ServicesDeployment()) {
    auto launcher = std::make_unique<Launcher>(drive_->Folder() + "Rizuviva_launcher.exe",
                                               std::vector<std::string>{}, std::move(deployment),
                                               platform::RegionalFormats{",", "/", ":"});
    launcher->state.releaseChannel = "Estavel";
    launcher->state.versaoGeral = 2.4;
    launcher->state.versaoGeralUp = 2.5;
    return launcher;
  }

  static void Sql(const std::string& sql) {
    test::ReleaseSqlOn(ReleaseSettingsFrom(test::ServicesDeployment()), sql, {});
  }
  static std::int32_t Count(const std::string& sql) {
    return test::ReleaseCountOn(ReleaseSettingsFrom(test::ServicesDeployment()), sql, {});
  }
  static std::string Text(const std::string& sql) {
    return test::ReleaseTextOn(ReleaseSettingsFrom(test::ServicesDeployment()), sql);
  }
  // The reports' rows, oldest first: outcome | reason | before | after | tried | program.
  static std::string Reports() {
    return Text(
        "select coalesce(group_concat(concat_ws('|', resultado, motivo, versao_antes, "
        "versao_depois, versao_alvo, programa) order by id separator '\\n'), '') as t from "
        "resultados_caixas");
  }

  std::optional<test::ScratchDrive> drive_;
};

// Each decision of the gate is reported with the line the gate logged for it, and nothing else
// changes in what the gate logs.
TEST_F(VisitOutcomeTest, TheGatesDecisionIsReportedWithItsLine) {
  const struct {
    const char* row;  // cancelado, data_release, quantidade_dia
    const char* outcome;
  } cases[] = {
      {"true, NULL, 0", "cancelada"},
      {"false, NOW() + INTERVAL 1 DAY, 0", "agendada"},
      {"false, NULL, -1", "cota"},
  };
  for (const auto& c : cases) {
    Sql("delete from versoes where programa = 0");
    Sql("delete from resultados_caixas");
    Sql(std::string("insert into versoes (programa, versao, cancelado, data_release, "
                    "quantidade_dia) values (0, 2.5, ") +
        c.row + ")");
    auto till = Machine();
    EXPECT_FALSE(VerificarLiberacao(*till));
    const std::string line = test::LoggedMessages(*till).back();
    EnviarResultadoDaVisita(*till);
    EXPECT_EQ(Reports(), std::string(c.outcome) + "|" + line + "|2.4|2.4|2.5|0") << c.row;
    EXPECT_EQ(test::LoggedMessages(*till).back(), line) << "the report logs nothing";
  }
  // The report names the machine by its fingerprint, on the server's clock.
  EXPECT_EQ(Count("select count(*) as n from resultados_caixas where quando > NOW() - INTERVAL 1 "
                  "MINUTE and duracao_ms >= 0 and versao_launcher <> ''"),
            1);
#ifndef _WIN32
  EXPECT_EQ(Count("select count(*) as n from resultados_caixas where length(pc_id) = 32"), 1);
#endif
  // A visit that had nothing to do with a version reports nothing.
  auto idle = Machine();
  EnviarResultadoDaVisita(*idle);
  EXPECT_EQ(Count("select count(*) as n from resultados_caixas"), 1);
}

#ifndef _WIN32
// The till's account as the README grants it: it adds its report, and may not read the reports.
TEST_F(VisitOutcomeTest, TheTillsAccountOnlyAddsItsReport) {
  RZ_REQUIRE_SERVICES("RIZUVIVA_TEST_MARIADB_TILL_USER");
  Sql("insert into versoes (programa, versao, cancelado, quantidade_dia) values (0, 2.5, true, 0)");
  DeploymentSettings deployment = test::ServicesDeployment();
  deployment.releaseDbUser = test::Service("RIZUVIVA_TEST_MARIADB_TILL_USER");
  auto till = Machine(deployment);
  EXPECT_FALSE(VerificarLiberacao(*till));
  EnviarResultadoDaVisita(*till);
  EXPECT_EQ(Count("select count(*) as n from resultados_caixas where resultado = 'cancelada'"), 1);
  EXPECT_FALSE(platform::FileExists(kOutcomeQueuePath));

  ReleaseConnection connection(ReleaseSettingsFrom(deployment));
  ReleaseQuery query(connection);
  query.SetSql("select count(*) as n from resultados_caixas");
  EXPECT_THROW(query.Open(), ReleaseDatabaseError);
  query.SetSql("delete from resultados_caixas");
  EXPECT_THROW(query.ExecSql(), ReleaseDatabaseError);
}
#endif

// Out of reach, the reports wait in the install root, at most kOutcomeQueueRoom of them, the
// oldest going first; the next visit that reaches the database delivers them, oldest first, with
// the moments their visits ended, and its own after them. A line that is not a report is dropped.
TEST_F(VisitOutcomeTest, ReportsWaitForALaterVisitInABoundedQueue) {
  for (size_t visit = 0; visit < kOutcomeQueueRoom + 2; ++visit) {
    auto till = Machine();
    till->state.offline = true;
    till->report.Note(VisitOutcome::kReverted, "falha " + std::to_string(visit), "download");
    EnviarResultadoDaVisita(*till);
  }
  ASSERT_TRUE(platform::FileExists(kOutcomeQueuePath));
  std::string queued = platform::ReadFileBytes(kOutcomeQueuePath);
  EXPECT_EQ(std::count(queued.begin(), queued.end(), '\n'), static_cast<long>(kOutcomeQueueRoom));
  EXPECT_EQ(queued.find("\tfalha 1\t"), std::string::npos) << "the oldest go first";
  EXPECT_NE(queued.find("\tfalha 2\t"), std::string::npos);
  EXPECT_EQ(Count("select count(*) as n from resultados_caixas"), 0);

  // The first of them ended long ago on the till's clock; and a line that is no report.
  const size_t first = queued.find('\n');
  std::string line = queued.substr(0, first - 1);
  line = line.substr(0, line.rfind('\t') + 1) + "2000-01-01 12:00:00";
  queued = "não é um relato\r\n" + line + "\r\n" + queued.substr(first + 1);
  platform::WriteFileBytes(kOutcomeQueuePath, queued);

  Sql("insert into versoes (programa, versao, cancelado, quantidade_dia) values (0, 2.5, true, 0)");
  auto till = Machine();
  EXPECT_FALSE(VerificarLiberacao(*till));
  EnviarResultadoDaVisita(*till);
  EXPECT_FALSE(platform::FileExists(kOutcomeQueuePath));
  EXPECT_EQ(Count("select count(*) as n from resultados_caixas"),
            static_cast<std::int32_t>(kOutcomeQueueRoom + 1));
  EXPECT_EQ(Text("select resultado as t from resultados_caixas order by id desc limit 1"),
            "cancelada");
  EXPECT_EQ(Text("select motivo as t from resultados_caixas order by id limit 1"), "falha 2");
  EXPECT_EQ(Text("select etapa as t from resultados_caixas order by id limit 1"), "download");
  // A report whose moment lies a month and more back counts as a month old at most; the others
  // ended moments ago.
  EXPECT_EQ(Count("select count(*) as n from resultados_caixas where quando < NOW() - INTERVAL "
                  "30 DAY"),
            1);
  EXPECT_EQ(Count("select count(*) as n from resultados_caixas where quando > NOW() - INTERVAL "
                  "10 MINUTE"),
            static_cast<std::int32_t>(kOutcomeQueueRoom));
}

}  // namespace
}  // namespace rz
