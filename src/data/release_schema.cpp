#include "data/release_schema.h"

namespace rz {
namespace {

// The columns of 002 and of 005 that the account can see, in one round trip.
constexpr const char* kRegistrationColumns =
    "select sum(table_name = 'versoes' and column_name in ('registros', 'vez')) as turno, "
    "sum((table_name = 'versoes' and column_name = 'cota_por_vagas') or (table_name = "
    "'versoes_clientes' and column_name = 'vaga') or (table_name = 'versoes_vagas' and "
    "column_name = 'vaga')) as vagas from information_schema.columns where table_schema = "
    "database() and table_name in ('versoes', 'versoes_clientes', 'versoes_vagas')";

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
