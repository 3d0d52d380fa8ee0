/*
 * Keeps the configuration steps still to be applied, with the wizard's values, in a small text
 * file and reads them back. The file holds a format line, one "passo" line per step and one
 * name=value line per field, each ended by CR LF. Writer and reader share one table of field
 * names, so what one writes the other recognises. ConfigurarSistema saves the steps that failed;
 * AplicarConfiguracaoPendente loads them, retries and saves what is left.
 */
#include "install/pending_configuration.h"

#include <stdexcept>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/files.h"

namespace rz {
namespace {

constexpr std::string_view kFormat = "RIZUVIVA-CONFIGURACAO-PENDENTE 1";
constexpr std::string_view kLineEnd = "\r\n";

// The wizard's values by their names in the file.
std::vector<std::pair<const char*, std::string DadosAssistente::*>> Fields() {
  // Renaming an entry makes files already written unreadable, since the reader throws on a name it
  // does not know.
  return {{"host", &DadosAssistente::host},
          {"razaosocial", &DadosAssistente::razaosocial},
          {"cpfcnpj", &DadosAssistente::cpfcnpj},
          {"nomefantasia", &DadosAssistente::nomefantasia},
          {"telefone", &DadosAssistente::telefone},
          {"bairro", &DadosAssistente::bairro},
          {"logradouro", &DadosAssistente::logradouro},
          {"numero", &DadosAssistente::numero},
          {"complemento", &DadosAssistente::complemento},
          {"uf", &DadosAssistente::uf},
          {"cep", &DadosAssistente::cep},
          {"municipio", &DadosAssistente::municipio}};
}

bool IsStep(std::string_view step) {
  return step == kPendingPdv || step == kPendingBackOffice || step == kPendingCompany;
}

}  // namespace

std::optional<ConfiguracaoPendente> LerConfiguracaoPendente() {
  if (!platform::FileExists(kPendingConfigurationPath)) return std::nullopt;
  std::string_view text;
  const std::string bytes = platform::ReadFileBytes(kPendingConfigurationPath);
  // The view points into bytes, which must stay alive and unchanged while lines are cut from it.
  text = bytes;
  ConfiguracaoPendente pending;
  bool first = true;
  while (!text.empty()) {
    const size_t end = text.find(kLineEnd);
    if (end == std::string_view::npos) break;  // a line cut short
    const std::string_view line = text.substr(0, end);
    text.remove_prefix(end + kLineEnd.size());
    if (first) {
      if (line != kFormat) throw std::runtime_error("configuração pendente ilegível");
      first = false;
      continue;
    }
    // "passo pdv" gives "pdv" after the 6-character prefix; an unknown step falls through, matches
    // no field and throws below.
    if (line.rfind("passo ", 0) == 0 && IsStep(line.substr(6))) {
      pending.steps.insert(std::string(line.substr(6)));
      continue;
    }
    // Only the first '=' splits: "host=a=b" gives host the value "a=b". A repeated name keeps its
    // last value.
    const size_t equals = line.find('=');
    bool known = false;
    for (const auto& [name, field] : Fields()) {
      if (equals != std::string_view::npos && line.substr(0, equals) == name) {
        pending.dados.*field = std::string(line.substr(equals + 1));
        known = true;
      }
    }
    if (!known) throw std::runtime_error("configuração pendente ilegível: " + std::string(line));
  }
  // Still true when the file is empty or its first line has no CR LF.
  if (first) throw std::runtime_error("configuração pendente ilegível");
  return pending;
}

void GravarConfiguracaoPendente(const ConfiguracaoPendente& pending) {
  if (pending.steps.empty()) {
    if (platform::FileExists(kPendingConfigurationPath)) {
      platform::RemoveFileDurably(kPendingConfigurationPath);
    }
    return;
  }
  std::string text(kFormat);
  text += kLineEnd;
  for (const std::string& step : pending.steps) text += "passo " + step + std::string(kLineEnd);
  for (const auto& [name, field] : Fields()) {
    text += std::string(name) + "=" + pending.dados.*field + std::string(kLineEnd);
  }
  platform::WriteFileDurably(kPendingConfigurationPath, text);
}

std::string DescreverPassoPendente(const std::string& step) {
  if (step == kPendingPdv) return "apontamento do PDV";
  if (step == kPendingBackOffice) return "apontamento da Retaguarda";
  // Any name other than the two above gets the company's text.
  return "registro da empresa";
}

}  // namespace rz
