#include "release/release_gate.h"

#include <cstdio>
#include <exception>
#include <optional>
#include <stdexcept>

#include "core/digits.h"
#include "data/local_database.h"
#include "data/release_database.h"
#include "platform/local_time.h"
#include "release/machine_fingerprint.h"

namespace rz {
namespace {

// How long a gate check waits for its turn to count and register before it gives up.
constexpr int kQuotaLockWaitSeconds = 10;

std::string TwoDigits(int value) {
  char text[8];
  std::snprintf(text, sizeof text, "%02d", value);
  return text;
}

// dd/mm/yyyy hh:nn with the regional separators.
std::string ScheduleText(const DateTime& moment, const platform::RegionalFormats& formats) {
  char year[8];
  std::snprintf(year, sizeof year, "%04d", moment.year);
  return TwoDigits(moment.day) + formats.dateSeparator + TwoDigits(moment.month) +
         formats.dateSeparator + year + " " + TwoDigits(moment.hour) + formats.timeSeparator +
         TwoDigits(moment.minute);
}

// The named lock that serialises the quota step of one version of one release stream across
// every machine. It goes with the session; an unlock that fails is harmless for that reason.
class QuotaLock {
 public:
  QuotaLock(ReleaseQuery& query, std::int32_t program, double version)
      : query_(query), name_("rizuviva_quota_" + std::to_string(program) + "_" +
                             std::to_string(version)) {
    query_.SetSql("select GET_LOCK(:nome, :espera) as obtido");
    query_.SetParam("nome", name_);
    query_.SetParam("espera", kQuotaLockWaitSeconds);
    query_.Open();
    if (query_.FieldAsInteger("obtido") != 1) {
      throw std::runtime_error("a vez de registrar esta máquina não chegou em " +
                               std::to_string(kQuotaLockWaitSeconds) + " segundos");
    }
  }
  QuotaLock(const QuotaLock&) = delete;
  QuotaLock& operator=(const QuotaLock&) = delete;
  ~QuotaLock() {
    try {
      query_.SetSql("select RELEASE_LOCK(:nome) as liberado");
      query_.SetParam("nome", name_);
      query_.Open();
    } catch (const std::exception&) {
    }
  }

 private:
  ReleaseQuery& query_;
  std::string name_;
};

// The fingerprint is read before the quota step, so that the slow part (the machine's
// management service) never holds the other machines' turn; a failure to read it counts only
// when the machine would register.
struct Fingerprint {
  std::optional<std::string> value;
  std::string failure;
};

Fingerprint ReadFingerprint() {
  Fingerprint fingerprint;
  try {
    TURizuvivaGUID guid;
    fingerprint.value = guid.RETORNARGUID();
  } catch (const std::exception& error) {
    fingerprint.failure = error.what();
  }
  return fingerprint;
}

// 7. The daily quota of machines.
bool CheckDailyQuota(Launcher& launcher, std::int32_t program, std::int32_t quota) {
  ReleaseQuery& query = launcher.webquery;
  const double version = launcher.state.versaoGeralUp;
  RegistrarLog(launcher.log, "Verificando limite de clientes.");
  const Fingerprint fingerprint = ReadFingerprint();

  const QuotaLock turn(query, program, version);
  query.SetSql(kSelectVersoesClientesHoje);
  query.SetParam("prog", program);
  query.SetParam("versao", version);
  query.Open();
  if (quota <= query.RecordCount()) {
    RegistrarLog(launcher.log,
                 "Quantidade de atualizações por dia atingida, aguardando minha vez.");
    return false;
  }
  RegistrarLog(launcher.log, "Atualização disponível, me colocarei como tentativa.");
  if (!fingerprint.value) throw std::runtime_error(fingerprint.failure);
  query.InsertRow("versoes_clientes",
                  {{"pc_id", *fingerprint.value},
                   {"prog_id", program},
                   {"versao", version},
                   {"data", DateTime::From(platform::LocalTimeNow())}});
  launcher.webConn.Commit();
  RegistrarLog(launcher.log, "Registrado, agora irei continuar a atualização...");
  return true;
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
    RegistrarLog(launcher.log,
                 "Atualização liberada. Versão para atualizar menor que a versão fixada ou o "
                 "cliente tem acesso a ultima versão.");
    return true;
  }
  RegistrarLog(launcher.log,
               "Atualização negada. Versão para atualizar maior que a versão fixada ou o cliente "
               "tem acesso a ultima versão.");
  return false;
}

bool Decide(Launcher& launcher) {
  // 2.
  const std::int32_t program =
      CodigoPrograma(launcher.state.releaseChannel, launcher.state.storeModule);

  // 3. The newest version of the release stream.
  launcher.webConn.Connect();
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
    RegistrarLog(launcher.log, "Launcher irá aguardar que o Downloader faça o seu trabalho.");
    return false;
  }
  // 5.
  if (cancelled) {
    RegistrarLog(launcher.log, "Atualização foi cancelada pelo servidor");
    return false;
  }
  // 6. A release moment equal to now is not in the future.
  if (release > DateTime::From(platform::LocalTimeNow())) {
    RegistrarLog(launcher.log,
                 "Essa atualização foi agendada para " + ScheduleText(release, launcher.formats));
    return false;
  }
  // 7 - 9.
  if (quota != 0) return CheckDailyQuota(launcher, program, quota);
  if (program != 2) {
    RegistrarLog(launcher.log, "Atualização liberada.");
    return true;
  }
  return CheckStorePin(launcher);
}

}  // namespace

std::int32_t CodigoPrograma(const std::string& releaseChannel, bool storeModule) {
  if (storeModule) return 2;
  if (releaseChannel == "Estavel") return 0;
  if (releaseChannel == "Beta") return 1;
  return -1;
}

bool VerificarLiberacao(Launcher& launcher) {
  RegistrarLog(launcher.log, "Verificando se a atualização está disponível...");
  try {
    return Decide(launcher);
  } catch (const std::exception& error) {
    // 10.
    RegistrarLog(launcher.log, std::string("Não foi possível verificar a versão: ") + error.what());
    return false;
  }
}

}  // namespace rz
