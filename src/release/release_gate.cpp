#include "release/release_gate.h"

#include <cstdio>
#include <exception>

#include "core/digits.h"
#include "data/local_database.h"
#include "data/release_database.h"
#include "platform/local_time.h"
#include "release/daily_quota.h"

namespace rz {
namespace {

// Logs a line of the gate that decides the visit, and notes it as the visit's outcome.
void Say(Launcher& launcher, VisitOutcome outcome, const std::string& line) {
  RegistrarLog(launcher.log, line);
  launcher.report.Note(outcome, line);
}

std::string TwoDigits(int value) {
  char text[8];
  std::snprintf(text, sizeof text, "%02d", value);
  return text;
}

// dd/mm/yyyy hh:nn with the regional separators.
std::string ScheduleText(const DateTime& moment, const platform::RegionalFormats& formats) {
  // With "/" and ":" as separators, 5 March 2024 at 9:07 becomes "05/03/2024 09:07".
  char year[8];
  std::snprintf(year, sizeof year, "%04d", moment.year);
  return TwoDigits(moment.day) + formats.dateSeparator + TwoDigits(moment.month) +
         formats.dateSeparator + year + " " + TwoDigits(moment.hour) + formats.timeSeparator +
         TwoDigits(moment.minute);
}

// 9. A store-module shop may be pinned at a version.
bool CheckStorePin(Launcher& launcher) {
  RegistrarLog(launcher.log, "Verificando se a loja pode receber essa atualização...");
  LocalQuery local(launcher.fbconn);
  local.SetSql(kSelectCompanyCnpj);
  local.Open();
  const std::string cnpj = SomenteDigitos(local.FieldAsString(0));

  launcher.webConn.Connect();
  launcher.webquery.SetSql(kSelectRuvelinaLoja);
  launcher.webquery.SetParam("cnpj", cnpj);
  launcher.webquery.Open();
  const double pinned = launcher.webquery.FieldAsFloat("v_fixa");
  if (pinned == 0 || launcher.state.versaoGeralUp <= pinned) {
    Say(launcher, VisitOutcome::kAdmitted,
        "Atualização liberada. Versão para atualizar menor que a versão fixada ou o "
        "cliente tem acesso a ultima versão.");
    return true;
  }
  Say(launcher, VisitOutcome::kPinned,
      "Atualização negada. Versão para atualizar maior que a versão fixada ou o cliente "
      "tem acesso a ultima versão.");
  return false;
}

bool Decide(Launcher& launcher) {
  // 2.
  const std::int32_t program =
      CodigoPrograma(launcher.state.releaseChannel, launcher.state.storeModule);

  // 3. The newest version of the release stream. The statement opens a session that was lost.
  ReleaseQuery& query = launcher.webquery;
  query.SetSql(kSelectVersoes);
  query.SetParam("prog", program);
  query.Open();
  const double newest = query.FieldAsFloat("versao");
  const bool cancelled = query.FieldAsBoolean("cancelado");
  const DateTime release = query.FieldAsDateTime("data_release");
  const std::int32_t quota = query.FieldAsInteger("quantidade_dia");

  // 4. Only the newest version is taken, whichever of the two is larger.
  if (newest != launcher.state.versaoGeralUp) {
    RegistrarLog(launcher.log,
                 "Existe uma versão mais recente disponível, talvez uma versão de correção?");
    // A till whose installed version is the newest one has nothing to wait for.
    Say(launcher,
        newest == launcher.state.versaoGeral ? VisitOutcome::kCurrent : VisitOutcome::kWaiting,
        "Launcher irá aguardar que o Downloader faça o seu trabalho.");
    return false;
  }
  // 5.
  if (cancelled) {
    Say(launcher, VisitOutcome::kCancelled, "Atualização foi cancelada pelo servidor");
    return false;
  }
  // 6. A release moment equal to now is not in the future.
  if (release > DateTime::From(platform::LocalTimeNow())) {
    Say(launcher, VisitOutcome::kScheduled,
        "Essa atualização foi agendada para " + ScheduleText(release, launcher.formats));
    return false;
  }
  // 7 - 9.
  if (quota != 0) {
    if (!CheckDailyQuota(launcher, program, quota)) return false;
    launcher.report.Note(VisitOutcome::kAdmitted,
                         "Registrado, agora irei continuar a atualização...");
    return true;
  }
  if (program != 2) {
    Say(launcher, VisitOutcome::kAdmitted, "Atualização liberada.");
    return true;
  }
  return CheckStorePin(launcher);
}

}  // namespace

std::int32_t CodigoPrograma(const std::string& releaseChannel, bool storeModule) {
  // The store module outranks the channel: with it, "Beta" gives 2, not 1.
  if (storeModule) return 2;
  if (releaseChannel == "Estavel") return 0;
  if (releaseChannel == "Beta") return 1;
  // The channel names must match exactly, so "beta" also ends here. Decide does not treat -1
  // specially; it queries with it like any other code.
  return -1;
}

bool VerificarLiberacao(Launcher& launcher) {
  RegistrarLog(launcher.log, "Verificando se a atualização está disponível...");
  launcher.report.NoteVersions(launcher.state.versaoGeral, launcher.state.versaoGeralUp);
  bool admitted = false;
  try {
    admitted = Decide(launcher);
  } catch (const std::exception& error) {
    // 10.
    Say(launcher, VisitOutcome::kNotChecked,
        std::string("Não foi possível verificar a versão: ") + error.what());
  }
  // The next check, and every later user of the session, reads the database as it is then.
  launcher.webConn.FinishReads();
  return admitted;
}

}  // namespace rz
