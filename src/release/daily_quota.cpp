#include "release/daily_quota.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>

#include "data/release_database.h"
#include "release/machine_fingerprint.h"

namespace rz {
namespace {

// How long a check waits for the server's named lock before it gives up.
constexpr int kQuotaLockWaitSeconds = 10;
// How many times one check runs its registration at most, and the bounds of the random pause
// before each run after the first: a storm of machines on a cluster loses certifications to each
// other until the quota is reached, and spread out they meet less.
constexpr int kAttempts = 12;
constexpr std::chrono::milliseconds kFirstPause{4};
constexpr std::chrono::milliseconds kLongestPause{256};

// The version's turn: a write to its row, which the transaction holds until it ends. The day's
// count is read after it, so that it sees every registration that held the turn before.
constexpr const char* kTakeTurn =
    "update versoes set registros = registros + 1 where programa = :prog and versao = :versao";
// Today's registrations, as "DATE(data) = DATE(NOW())" counts them, through the index on
// (prog_id, versao, data).
constexpr const char* kCountToday =
    "select count(*) as n from versoes_clientes where prog_id = :prog and versao = :versao and "
    "data >= CURDATE() and data < CURDATE() + INTERVAL 1 DAY";
// The server's clock, so that the row falls on the day that the count compares with, whatever
// the till's clock says.
constexpr const char* kRegister =
    "insert into versoes_clientes (pc_id, prog_id, versao, data) values (:pc_id, :prog, "
    ":versao, NOW())";

// Read before any turn is taken, so that the slow part (the machine's management service) never
// holds the other machines' turn; a failure to read it counts only when the machine would
// register.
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

// The named lock that serialises the registrations of one version on one server. It goes with
// the session, so the session is held while it is: a session lost in between is a failure, never
// a new session without the lock.
class ServerLock {
 public:
  ServerLock(ReleaseConnection& connection, ReleaseQuery& query, std::int32_t program,
             double version)
      : connection_(connection),
        query_(query),
        name_("rizuviva_quota_" + std::to_string(program) + "_" + std::to_string(version)) {
    query_.SetSql("select GET_LOCK(:nome, :espera) as obtido");
    query_.SetParam("nome", name_);
    query_.SetParam("espera", kQuotaLockWaitSeconds);
    query_.Open();
    if (query_.FieldAsInteger("obtido") != 1) {
      throw std::runtime_error("a vez de registrar esta máquina não chegou em " +
                               std::to_string(kQuotaLockWaitSeconds) + " segundos");
    }
    connection_.Hold();
  }
  ServerLock(const ServerLock&) = delete;
  ServerLock& operator=(const ServerLock&) = delete;
  ~ServerLock() {
    // A lost session took the lock with it; an unlock that fails is harmless for that reason.
    if (connection_.Connected()) {
      try {
        query_.SetSql("select RELEASE_LOCK(:nome) as liberado");
        query_.SetParam("nome", name_);
        query_.Open();
      } catch (const std::exception&) {
      }
    }
    connection_.Release();
  }

 private:
  ReleaseConnection& connection_;
  ReleaseQuery& query_;
  std::string name_;
};

enum class Turn { kVersionRow, kServerLock };

enum class Outcome { kRegistered, kFull };

// One check's registration, run again as often as it must.
class Registration {
 public:
  Registration(Launcher& launcher, std::int32_t program, std::int32_t quota)
      : launcher_(launcher),
        program_(program),
        version_(launcher.state.versaoGeralUp),
        quota_(quota),
        fingerprint_(ReadFingerprint()) {}

  Outcome Run() {
    std::mt19937 random(Seed());
    for (int attempt = 1;; ++attempt) {
      try {
        return Attempt();
      } catch (const ReleaseDatabaseError& error) {
        if (error.Number() != kErrorDeadlock) throw;
        if (attempt == kAttempts) {
          throw std::runtime_error("o registro desta máquina colidiu com o de outras máquinas " +
                                   std::to_string(kAttempts) + " vezes seguidas (" + error.what() +
                                   ")");
        }
        const auto longest = std::min(kLongestPause, kFirstPause * (1 << (attempt - 1)));
        std::this_thread::sleep_for(std::chrono::milliseconds(
            std::uniform_int_distribution<long long>(0, longest.count())(random)));
      }
    }
  }

 private:
  static std::seed_seq::result_type Seed() {
    std::random_device device;
    return device() ^ static_cast<std::seed_seq::result_type>(
                          std::chrono::steady_clock::now().time_since_epoch().count());
  }

  Outcome Attempt() {
    ReleaseConnection& connection = launcher_.webConn;
    if (turn_ != Turn::kServerLock) {
      ReleaseTransaction transaction(connection);
      if (TakeVersionTurn()) return CountAndRegister(transaction);
    }
    const ServerLock lock(connection, launcher_.webquery, program_, version_);
    ReleaseTransaction transaction(connection);
    return CountAndRegister(transaction);
  }

  // Whether the database has the version's turn; without it the caller takes the server lock.
  bool TakeVersionTurn() {
    ReleaseQuery& query = launcher_.webquery;
    query.SetSql(kTakeTurn);
    query.SetParam("prog", program_);
    query.SetParam("versao", version_);
    try {
      query.ExecSql();
    } catch (const ReleaseDatabaseError& error) {
      if (error.Number() != kErrorUnknownColumn) throw;
      Use(Turn::kServerLock);
      return false;
    }
    if (query.RowsAffected() == 0) {
      throw std::runtime_error("a versão deixou de constar na tabela versoes");
    }
    Use(Turn::kVersionRow);
    return true;
  }

  void Use(Turn turn) {
    if (turn_ == turn) return;
    turn_ = turn;
    RegistrarLog(launcher_.log,
                 turn == Turn::kVersionRow
                     ? "Cota diária: registro pela linha da versão."
                     : "Cota diária: registro pela trava do servidor (versoes sem a coluna "
                       "registros; exato só em um servidor).",
                 true);
  }

  Outcome CountAndRegister(ReleaseTransaction& transaction) {
    ReleaseQuery& query = launcher_.webquery;
    query.SetSql(kCountToday);
    query.SetParam("prog", program_);
    query.SetParam("versao", version_);
    query.Open();
    if (quota_ <= query.FieldAsInteger("n")) return Outcome::kFull;
    if (!announced_) {
      RegistrarLog(launcher_.log, "Atualização disponível, me colocarei como tentativa.");
      announced_ = true;
    }
    if (!fingerprint_.value) throw std::runtime_error(fingerprint_.failure);
    query.SetSql(kRegister);
    query.SetParam("pc_id", *fingerprint_.value);
    query.SetParam("prog", program_);
    query.SetParam("versao", version_);
    query.ExecSql();
    transaction.Commit();
    return Outcome::kRegistered;
  }

  Launcher& launcher_;
  const std::int32_t program_;
  const double version_;
  const std::int32_t quota_;
  const Fingerprint fingerprint_;
  std::optional<Turn> turn_;
  bool announced_ = false;
};

}  // namespace

bool CheckDailyQuota(Launcher& launcher, std::int32_t program, std::int32_t quota) {
  RegistrarLog(launcher.log, "Verificando limite de clientes.");
  Registration registration(launcher, program, quota);
  if (registration.Run() == Outcome::kFull) {
    RegistrarLog(launcher.log,
                 "Quantidade de atualizações por dia atingida, aguardando minha vez.");
    return false;
  }
  RegistrarLog(launcher.log, "Registrado, agora irei continuar a atualização...");
  return true;
}

}  // namespace rz
