#include "data/release_schema.h"

namespace rz {
namespace {

// The columns of 002 and of 005 that the account can see, in one round trip. Each lookup names
// its table exactly, so that the server opens that table's definition only instead of every
// table of the database.
constexpr const char* kRegistrationColumns =
    "select (select count(*) from information_schema.columns where table_schema = database() and "
    "table_name = 'versoes' and column_name in ('registros', 'vez')) as turno, (select count(*) "
    "from information_schema.columns where table_schema = database() and table_name = 'versoes' "
    "and column_name = 'cota_por_vagas') + (select count(*) from information_schema.columns where "
    "table_schema = database() and table_name = 'versoes_clientes' and column_name = 'vaga') + "
    "(select count(*) from information_schema.columns where table_schema = database() and "
    "table_name = 'versoes_vagas' and column_name = 'vaga') as vagas";

}  // namespace

RegistrationForm RegistrationFormOf(ReleaseConnection& connection, ReleaseQuery& query) {
  std::optional<RegistrationForm>& known = connection.KnownRegistrationForm();
  if (!known) {
    query.SetSql(kRegistrationColumns);
    query.Open();
    const bool turn = query.FieldAsInteger("turno") == 2;
    const bool places = query.FieldAsInteger("vagas") == 3;
    known = !turn    ? RegistrationForm::kServerLock
            : places ? RegistrationForm::kPlaces
                     : RegistrationForm::kVersionTurn;
  }
  return *known;
}

}  // namespace rz
