#include "desk/database_problem.h"

#include "data/release_database.h"

namespace rz::desk {
namespace {

// The error numbers of MariaDB's server and client that a release team meets.
std::string Explained(unsigned int number) {
  switch (number) {
    case 1044:
      return "o usuário do banco não tem acesso ao banco de lançamentos nomeado: confira "
             "ReleaseDbName nas configurações e os GRANTs da seção de administração do README";
    case 1045:
      return "o banco de lançamentos recusou o usuário ou a senha: confira ReleaseDbUser e "
             "ReleaseDbPassword nas configurações";
    case 1049:
      return "o banco de lançamentos não existe no servidor: confira ReleaseDbName nas "
             "configurações";
    case 1054:
    case 1146:
      return "falta uma tabela ou coluna no banco de lançamentos: aplique os arquivos de "
             "db/release em ordem (seção de administração do README)";
    case 1142:
    case 1143:
      return "o usuário do banco não tem permissão para esta operação: dê a ele os GRANTs da "
             "seção de administração do README";
    case 1040:
    case 1226:
      return "o servidor do banco de lançamentos não aceita mais conexões agora: tente de novo "
             "em alguns minutos";
    case 1205:
    case 1213:
      return "o banco de lançamentos está ocupado com outra alteração: tente de novo";
    case 1047:
    case 1290:
      return "o servidor do banco de lançamentos não aceita alterações agora (somente leitura "
             "ou fora do cluster): use outro servidor ou tente de novo";
    case 2002:
    case 2003:
      return "não foi possível conectar ao servidor do banco de lançamentos: confira "
             "ReleaseDbServer e se o servidor está no ar";
    case 2005:
      return "o nome do servidor do banco de lançamentos não foi encontrado: confira "
             "ReleaseDbServer";
    case 2006:
    case 2013:
      return "a conexão com o banco de lançamentos caiu: confira a rede e tente de novo";
    case 2026:
      return "a conexão cifrada com o banco de lançamentos falhou: confira ReleaseDbCa e o "
             "certificado do servidor";
    default:
      return {};
  }
}

}  // namespace

std::string ProblemText(const std::exception& error) {
  const auto* database = dynamic_cast<const ReleaseDatabaseError*>(&error);
  if (database == nullptr) return error.what();
  const std::string number = " (erro " + std::to_string(database->Number()) + " do banco)";
  const std::string explained = Explained(database->Number());
  // A refusal of the database's own rules (a trigger's message) says itself.
  if (explained.empty())
    return "o banco de lançamentos recusou a operação: " + std::string(error.what()) + number;
  return explained + number;
}

}  // namespace rz::desk
