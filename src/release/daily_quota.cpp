#include "release/daily_quota.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <exception>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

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
// How many times one run of a registration in places finds its place taken at most: each time
// another machine took that place in between, so this is reached only in a storm far larger
// than the quota's free places.
constexpr int kTakenPlaceRounds = 64;
// The error of a SIGNAL, and the text with which the places' trigger says the day is full.
constexpr unsigned int kErrorSignal = 1644;
constexpr std::string_view kDayFullSignal = "cota do dia completa (versoes_vagas)";

// The version's turn: a write to its row, which the transaction holds until it ends, with a
// token of the transaction's own. The day's count is read after it, so that it sees every
// registration that held the turn before.
constexpr const char* kTakeTurn =
    "update versoes set registros = registros + 1, vez = :vez where programa = :prog and "
    "versao = :versao";
// Today's registrations, as "DATE(data) = DATE(NOW())" counts them, through the index on
// (prog_id, versao, data).
constexpr const char* kCountToday =
    "select count(*) as n from versoes_clientes where prog_id = :prog and versao = :versao and "
    "data >= CURDATE() and data < CURDATE() + INTERVAL 1 DAY";
// The registration, on the server's clock, so that the row falls on the day that the count
// compares with whatever the till's clock says. With the version's turn it is added only while
// the version's row still holds the transaction's token: a Galera node may undo a transaction
// that lost a conflict while the statement under way still completes without an error, and a
// registration sent after that would be committed on its own, outside the turn.
constexpr const char* kRegisterInTurn =
    "insert into versoes_clientes (pc_id, prog_id, versao, data) select :pc_id, :prog, "
    ":versao, NOW() from versoes where programa = :prog and versao = :versao and vez = :vez "
    "limit 1";
constexpr const char* kRegisterUnderLock =
    "insert into versoes_clientes (pc_id, prog_id, versao, data) values (:pc_id, :prog, "
    ":versao, NOW())";
// Whether the version's registrations take places (its row's cota_por_vagas, schema file 005).
constexpr const char* kVersionTakesPlaces =
    "select cota_por_vagas as v from versoes where programa = :prog and versao = :versao order by "
    "id desc limit 1";
// The registration with the place it takes: the database's trigger adds the place in the same
// statement, on the day of the row's own NOW(), and a place already taken is a duplicate key.
constexpr const char* kRegisterInPlace =
    "insert into versoes_clientes (pc_id, prog_id, versao, data, vaga) values (:pc_id, :prog, "
    ":versao, NOW(), :vaga)";
// The day's places taken, read through the primary key.
constexpr const char* kTakenPlaces =
    "select vaga from versoes_vagas where programa = :prog and versao = :versao and dia = "
    "CURDATE() order by vaga";
// Whether a registration is there after its commit; for the same reason.
constexpr const char* kFindRegistration =
    "select count(*) as n from versoes_clientes where id = :id";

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

// kUndone: the server undid the transaction without a word, and it runs again.
enum class Outcome { kRegistered, kFull, kUndone };

// One check's registration, run again as often as it must.
class Registration {
 public:
  Registration(Launcher& launcher, std::int32_t program, std::int32_t quota)
      : launcher_(launcher),
        program_(program),
        version_(launcher.state.versaoGeralUp),
        quota_(quota),
        fingerprint_(ReadFingerprint()),
        random_(Seed()) {}

  // Registered or full; every failure, and conflicts beyond the bound, throw.
  Outcome Run() {
    ReleaseQuery& query = launcher_.webquery;
    form_ = RegistrationFormOf(launcher_.webConn, query);
    if (form_ == RegistrationForm::kPlaces) {
      query.SetSql(kVersionTakesPlaces);
      query.SetParam("prog", program_);
      query.SetParam("versao", version_);
      query.Open();
      places_ = query.FieldAsBoolean("v");
    }
    if (places_) {
      if (quota_ <= 0) return Outcome::kFull;
    } else if (quota_ <= CountToday()) {
      // A quota already spent needs no turn: once it is, the many machines that start later are
      // turned away side by side instead of one at a time. The count can only lag behind the
      // registrations, so this answer is never wrong; room is looked at again in the turn.
      return Outcome::kFull;
    }
    for (int attempt = 1;; ++attempt) {
      std::string conflict = "a transação foi desfeita pelo servidor";
      try {
        const Outcome outcome = Attempt();
        if (outcome != Outcome::kUndone) return outcome;
      } catch (const ReleaseDatabaseError& error) {
        if (error.Number() != kErrorDeadlock) throw;
        conflict = error.what();
      }
      if (attempt == kAttempts) {
        throw std::runtime_error("o registro desta máquina colidiu com o de outras máquinas " +
                                 std::to_string(kAttempts) + " vezes seguidas (" + conflict + ")");
      }
      const auto longest = std::min(kLongestPause, kFirstPause * (1 << (attempt - 1)));
      std::this_thread::sleep_for(std::chrono::milliseconds(
          std::uniform_int_distribution<long long>(0, longest.count())(random_)));
    }
  }

 private:
  static std::uint64_t Seed() {
    std::random_device device;
    return (static_cast<std::uint64_t>(device()) << 32) ^ device() ^
           static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
  }

  Outcome Attempt() {
    ReleaseConnection& connection = launcher_.webConn;
    if (places_) return TakePlace();
    if (form_ != RegistrationForm::kServerLock) {
      ReleaseTransaction transaction(connection);
      const std::int64_t token = std::uniform_int_distribution<std::int64_t>(1, INT64_MAX)(random_);
      TakeVersionTurn(token);
      return CountAndRegister(transaction, token);
    }
    const ServerLock lock(connection, launcher_.webquery, program_, version_);
    ReleaseTransaction transaction(connection);
    return CountAndRegister(transaction, std::nullopt);
  }

  // The registration in a place of the day: the first one picked at random, so that machines
  // that start together seldom meet; after a place found taken, a free one of those the day
  // has left. No place free is the quota reached.
  Outcome TakePlace() {
    ReleaseConnection& connection = launcher_.webConn;
    ReleaseQuery& query = launcher_.webquery;
    if (!fingerprint_.value) {
      // A failure counts only where the machine would register.
      if (!FreePlace()) return Outcome::kFull;
      Announce();
      throw std::runtime_error(fingerprint_.failure);
    }
    for (int round = 1;; ++round) {
      std::optional<std::int32_t> place;
      if (round == 1 && !placesRead_) {
        place = std::uniform_int_distribution<std::int32_t>(0, quota_ - 1)(random_);
      } else {
        place = FreePlace();
        if (!place) return Outcome::kFull;
      }
      unsigned long long id = 0;
      {
        ReleaseTransaction transaction(connection);
        query.SetSql(kRegisterInPlace);
        query.SetParam("pc_id", *fingerprint_.value);
        query.SetParam("prog", program_);
        query.SetParam("versao", version_);
        query.SetParam("vaga", *place);
        try {
          query.ExecSql();
        } catch (const ReleaseDatabaseError& error) {
          // The database's own word that the day holds as many places as the quota (one
          // lowered during its day, with places above it taken before).
          if (error.Number() == kErrorSignal &&
              std::string_view(error.what()).find(kDayFullSignal) != std::string_view::npos) {
            return Outcome::kFull;
          }
          if (error.Number() != kErrorDuplicateKey) throw;
          if (round == kTakenPlaceRounds) {
            throw std::runtime_error(
                "as vagas escolhidas por esta máquina foram tomadas por outras " +
                std::to_string(kTakenPlaceRounds) + " vezes seguidas");
          }
          continue;
        }
        if (query.RowsAffected() == 0) return Outcome::kUndone;
        id = query.LastInsertId();
        Announce();
        transaction.Commit();
      }
      return Found(id) ? Outcome::kRegistered : Outcome::kUndone;
    }
  }

  // A free place of the day at random, or none when the day holds as many as the quota (places
  // above a quota lowered during the day count as well).
  std::optional<std::int32_t> FreePlace() {
    placesRead_ = true;
    ReleaseQuery& query = launcher_.webquery;
    query.SetSql(kTakenPlaces);
    query.SetParam("prog", program_);
    query.SetParam("versao", version_);
    query.Open();
    const int count = query.RecordCount();
    if (count >= quota_) return std::nullopt;
    std::vector<std::int32_t> taken;
    for (int i = 0; i < count; ++i, query.Next()) {
      const std::int32_t place = query.FieldAsInteger("vaga");
      if (place >= 0 && place < quota_) taken.push_back(place);
    }
    // The k-th free place: every taken place at or below it moves it one up (they come in order).
    std::int32_t place = std::uniform_int_distribution<std::int32_t>(
        0, quota_ - static_cast<std::int32_t>(taken.size()) - 1)(random_);
    for (const std::int32_t before : taken) {
      if (before > place) break;
      ++place;
    }
    return place;
  }

  void Announce() {
    if (!announced_) {
      RegistrarLog(launcher_.log, "Atualização disponível, me colocarei como tentativa.");
      announced_ = true;
    }
  }

  // Whether a registration is there after its commit (a Galera node may have undone it).
  bool Found(unsigned long long id) {
    if (id == 0) return true;
    ReleaseQuery& query = launcher_.webquery;
    query.SetSql(kFindRegistration);
    query.SetParam("id", static_cast<std::int64_t>(id));
    query.Open();
    return query.FieldAsInteger("n") != 0;
  }

  void TakeVersionTurn(std::int64_t token) {
    ReleaseQuery& query = launcher_.webquery;
    query.SetSql(kTakeTurn);
    query.SetParam("vez", token);
    query.SetParam("prog", program_);
    query.SetParam("versao", version_);
    query.ExecSql();
    if (query.RowsAffected() == 0) {
      throw std::runtime_error("a versão deixou de constar na tabela versoes");
    }
  }

  // token: the version's turn that the transaction holds; none under the server's lock.
  std::int32_t CountToday() {
    ReleaseQuery& query = launcher_.webquery;
    query.SetSql(kCountToday);
    query.SetParam("prog", program_);
    query.SetParam("versao", version_);
    query.Open();
    return query.FieldAsInteger("n");
  }

  Outcome CountAndRegister(ReleaseTransaction& transaction, std::optional<std::int64_t> token) {
    if (quota_ <= CountToday()) return Outcome::kFull;
    ReleaseQuery& query = launcher_.webquery;
    Announce();
    if (!fingerprint_.value) throw std::runtime_error(fingerprint_.failure);
    query.SetSql(token ? kRegisterInTurn : kRegisterUnderLock);
    query.SetParam("pc_id", *fingerprint_.value);
    query.SetParam("prog", program_);
    query.SetParam("versao", version_);
    if (token) query.SetParam("vez", *token);
    query.ExecSql();
    if (query.RowsAffected() == 0) return Outcome::kUndone;
    const unsigned long long id = query.LastInsertId();
    transaction.Commit();
    if (token && !Found(id)) return Outcome::kUndone;
    return Outcome::kRegistered;
  }

  Launcher& launcher_;
  const std::int32_t program_;
  const double version_;
  const std::int32_t quota_;
  const Fingerprint fingerprint_;
  std::mt19937_64 random_;
  RegistrationForm form_ = RegistrationForm::kServerLock;
  bool places_ = false;
  bool placesRead_ = false;
  bool announced_ = false;
};

}  // namespace

bool CheckDailyQuota(Launcher& launcher, std::int32_t program, std::int32_t quota) {
  RegistrarLog(launcher.log, "Verificando limite de clientes.");
  Registration registration(launcher, program, quota);
  if (registration.Run() == Outcome::kFull) {
    static constexpr const char* kFull =
        "Quantidade de atualizações por dia atingida, aguardando minha vez.";
    RegistrarLog(launcher.log, kFull);
    launcher.report.Note(VisitOutcome::kHeldByQuota, kFull);
    return false;
  }
  RegistrarLog(launcher.log, "Registrado, agora irei continuar a atualização...");
  return true;
}

}  // namespace rz
