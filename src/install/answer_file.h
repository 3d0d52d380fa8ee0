#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "context/launcher.h"
#include "window/wizard_controls.h"

namespace rz {

// An unattended installation: the wizard's answers, from the file named by the environment
// variable RIZUVIVA_RESPOSTAS or from "rizuviva_respostas.ini" beside the program. Section
// "instalacao":
//   tipo   the install type, by its button's caption ("PDV + SERVER") or its code (0 to 5);
//   cnpj   the shop's CNPJ, digits only (types Server, PDV + SERVER, Tudo);
//   host   the address of the shop's server (types Retaguarda, PDV, PDV + RET);
//   razaosocial, cpfcnpj, nomefantasia, telefone, bairro, logradouro, numero, complemento, uf,
//   cep, municipio   replace what the CNPJ lookup gave (the CNPJ types only).
struct RespostasInstalacao {
  std::string source;
  int installType = -1;
  std::string cnpj;
  std::string host;
  std::vector<std::pair<Entry, std::string>> confirmations;
};

inline constexpr const char* kAnswerFileName = "rizuviva_respostas.ini";
inline constexpr const char* kAnswerFileVariable = "RIZUVIVA_RESPOSTAS";

// A file that cannot be read or says something the wizard cannot do.
class AnswerFileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The answers, or nothing when no answer file is given. Throws AnswerFileError for a wrong one.
std::optional<RespostasInstalacao> LerRespostas(const std::string& programFolder);

// Reads the answers from the lines of a file (for the reader above and for tests).
RespostasInstalacao ParseRespostas(const std::vector<std::string>& lines, std::string source);

// Goes through the wizard with the answers on the window's thread, as a technician would click
// and type, and starts the installation. A step that fails (the lookup, the server test) is
// logged and no installation starts.
void ResponderAssistente(Launcher& launcher, const RespostasInstalacao& respostas);

}  // namespace rz
