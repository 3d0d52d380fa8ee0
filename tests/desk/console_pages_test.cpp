// The desk's pages as the release manager reads them: each version's state as the gate treats it,
// the quota as the gate reads it, and where the page's tables and charts are cut.
#include <gtest/gtest.h>

#include "desk/release_store.h"
#include "desk/web_pages.h"

namespace rz::desk {
namespace {

DateTime At(int year, int month, int day, int hour = 0) {
  DateTime time;
  time.year = year;
  time.month = month;
  time.day = day;
  time.hour = hour;
  return time;
}

TEST(ConsolePages, TheStateIsWhatTheGateMakesOfTheRow) {
  const DateTime now = At(2027, 1, 3, 12);
  const struct {
    bool cancelled, halted, newest;
    DateTime releaseAt;
    const char* state;
  } cases[] = {
      {false, false, true, {}, "ativa"},
      {false, false, true, At(2027, 1, 3, 11), "ativa"},
      {false, false, true, At(2027, 1, 4), "agendada"},
      {false, false, false, {}, "substituída"},
      {false, false, false, At(2027, 1, 4), "substituída"},
      {true, false, true, {}, "cancelada"},
      {true, true, true, {}, "suspensa"},
      {true, true, false, {}, "suspensa"},
  };
  for (const auto& c : cases) {
    VersionRow row;
    row.cancelled = c.cancelled;
    row.halted = c.halted;
    row.releaseAt = c.releaseAt;
    EXPECT_EQ(StateText(StateOf(row, c.newest, now)), c.state)
        << c.cancelled << c.halted << c.newest;
  }
  EXPECT_EQ(QuotaText(0), "sem limite");
  EXPECT_EQ(QuotaText(20), "20 por dia");
  EXPECT_EQ(QuotaText(-1), "ninguém (cota negativa)");
}

TEST(ConsolePages, TheProgramPageSaysWhereItCutsAndShowsTheReasonAsText) {
  ProgramView view;
  view.program = 0;
  view.programs = {0, 1, 2};
  view.today = At(2027, 1, 20);
  view.now = At(2027, 1, 20, 9);
  VersionRow halted;
  halted.version = 2.5;
  halted.cancelled = halted.halted = true;
  halted.haltReason = "<script>x</script>";
  VersionRow older;
  older.version = 2.4;
  view.versions = {halted, older};
  view.chartVersion = 2.5;
  view.chartDays = {{At(2027, 1, 1), 4}, {At(2027, 1, 19), 2}};
  view.registeredInAll = {{2.5, 6}};
  view.machines = {{"A", 2.5, At(2027, 1, 19)}, {"B", 2.5, At(2027, 1, 19)}};
  view.fleet.period.days = 14;
  view.fleet.today = view.today;
  const std::string page = ProgramPage(Viewer{"ana", "t", "", true}, view);
  EXPECT_NE(page.find("Período: os últimos 14 dias (desde 07/01/2027); 4 registros anteriores não "
                      "aparecem."),
            std::string::npos);
  EXPECT_NE(page.find("Os 2 registros mais recentes de 6."), std::string::npos);
  EXPECT_NE(page.find("data-situacao=\"suspensa\""), std::string::npos);
  EXPECT_NE(page.find("data-situacao=\"substituída\""), std::string::npos);
  EXPECT_EQ(page.find("<script>"), std::string::npos);
  EXPECT_NE(page.find("&lt;script&gt;x&lt;/script&gt;"), std::string::npos);
  EXPECT_NE(page.find("acao=retomar"), std::string::npos);

  const std::string looked = ProgramPage(Viewer{"rui", "t", "", false}, view);
  EXPECT_EQ(looked.find("?acao="), std::string::npos) << "a viewer is offered no change";
  EXPECT_EQ(looked.find("id=\"conduzir\""), std::string::npos);
}

}  // namespace
}  // namespace rz::desk
