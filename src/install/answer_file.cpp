/*
 * Drives the installation wizard from a file of answers. LerRespostas finds and decodes the file,
 * ParseRespostas turns its lines into checked answers, and ResponderAssistente plays them on the
 * form. A wrong file is reported by AnswerFileError before the wizard is touched; a step that
 * fails in the wizard is logged, and the window goes back to attended use.
 */
#include "install/answer_file.h"

#include <exception>

#include "core/number_format.h"
#include "platform/environment.h"
#include "platform/files.h"
#include "platform/ini_text.h"
#include "platform/text_file.h"
#include "platform/unicode.h"

namespace rz {
namespace {

constexpr const char* kSection = "instalacao";

int TypeOf(const std::string& text) {
  for (const TypeButton& type : kTypeButtons) {
    if (platform::EqualIgnoringCase(text, type.caption)) return type.installType;
  }
  const auto code = ParseInteger(text);
  // The digit test keeps out signs and blanks, so "+3" is refused however ParseInteger reads it.
  if (code && *code >= 0 && *code <= 5 &&
      text.find_first_not_of("0123456789") == std::string::npos) {
    return *code;
  }
  throw AnswerFileError("tipo \"" + text +
                        "\" não é um tipo de instalação (Server, Retaguarda, PDV, PDV + RET, "
                        "PDV + SERVER, Tudo, ou 0 a 5)");
}

// A code without a button falls back to the first one.
const TypeButton& ButtonOf(int installType) {
  for (const TypeButton& type : kTypeButtons) {
    if (type.installType == installType) return type;
  }
  return kTypeButtons.front();
}

// The installer takes over where the answers could not go on.
void Fail(Launcher& launcher, const RespostasInstalacao& respostas, const std::string& why) {
  launcher.frm.SetUnattended(false);
  RegistrarLog(launcher.log, "Instalação pelo arquivo de respostas interrompida (" +
                                 respostas.source + "): " + why);
}

}  // namespace

// Lines are checked one by one, and what depends on several keys waits until after the loop,
// because keys may come in any order. When tipo, cnpj or host is repeated the last one counts;
// repeated company fields are all kept, in file order.
RespostasInstalacao ParseRespostas(const std::vector<std::string>& lines, std::string source) {
  RespostasInstalacao respostas;
  respostas.source = std::move(source);
  const auto range = platform::ini::FindSection(lines, kSection);
  if (!range) throw AnswerFileError("falta a seção [instalacao]");
  bool typed = false;
  for (size_t i = range->header + 1; i < range->end; ++i) {
    const auto line = platform::ini::ParseKeyLine(lines[i]);
    if (!line) {
      // Blank lines and those starting with ';' are skipped. Other lines without a key stop the
      // reading, so that a slip does not pass for a missing answer.
      if (!platform::ini::Trim(lines[i]).empty() && platform::ini::Trim(lines[i]).front() != ';') {
        throw AnswerFileError("linha sem chave: \"" + lines[i] + "\"");
      }
      continue;
    }
    const std::string key(line->key);
    const std::string value = platform::ini::Unquote(line->value);
    if (platform::EqualIgnoringCase(key, "tipo")) {
      respostas.installType = TypeOf(value);
      typed = true;
    } else if (platform::EqualIgnoringCase(key, "cnpj")) {
      // Kept as text, so leading zeros survive: "01234567000189" passes, "01.234.567/0001-89" does
      // not.
      if (value.empty() || value.size() > 14 ||
          value.find_first_not_of("0123456789") != std::string::npos) {
        throw AnswerFileError("cnpj \"" + value + "\" deve ter de 1 a 14 dígitos, sem pontuação");
      }
      respostas.cnpj = value;
    } else if (platform::EqualIgnoringCase(key, "host")) {
      // Accepted gives what the field would keep of the text; a difference means the wizard would
      // work with another host than the file names.
      if (value.empty() || Tfrmprincipal::Accepted(Entry::ed_host, value) != value) {
        throw AnswerFileError("host \"" + value + "\" deve ter de 1 a 14 caracteres");
      }
      respostas.host = value;
    } else {
      bool known = false;
      for (const ConfirmationEntry& confirmation : kConfirmationEntries) {
        if (platform::EqualIgnoringCase(key, confirmation.field)) {
          respostas.confirmations.emplace_back(confirmation.entry, value);
          known = true;
        }
      }
      if (!known) throw AnswerFileError("chave desconhecida \"" + key + "\"");
    }
  }
  if (!typed) throw AnswerFileError("falta a chave tipo");
  // The type decides which key is required. The other one may be present too and is then not used.
  const bool cnpjType = ButtonOf(respostas.installType).cnpjPage;
  if (cnpjType && respostas.cnpj.empty()) {
    throw AnswerFileError("o tipo " + std::string(ButtonOf(respostas.installType).caption) +
                          " pede a chave cnpj");
  }
  if (!cnpjType && respostas.host.empty()) {
    throw AnswerFileError("o tipo " + std::string(ButtonOf(respostas.installType).caption) +
                          " pede a chave host");
  }
  // The host path in ResponderAssistente never types these fields, so they are refused instead of
  // being dropped in silence.
  if (!cnpjType && !respostas.confirmations.empty()) {
    throw AnswerFileError("os dados da empresa só valem para os tipos Server, PDV + SERVER e Tudo");
  }
  return respostas;
}

// The environment variable goes before the file beside the program, and an empty variable counts
// as unset. A named file that is missing is an error, while a missing default file just means
// there are no answers.
std::optional<RespostasInstalacao> LerRespostas(const std::string& programFolder) {
  std::string path;
  if (const auto named = platform::EnvironmentValue(kAnswerFileVariable);
      named && !named->empty()) {
    path = *named;
    if (!platform::FileExists(path)) throw AnswerFileError("arquivo " + path + " não encontrado");
  } else if (platform::FileExists(programFolder + kAnswerFileName)) {
    // Joined without a separator, so programFolder must end in one.
    path = programFolder + kAnswerFileName;
  } else {
    return std::nullopt;
  }
  std::vector<std::string> lines;
  try {
    lines = platform::DecodeTextOfAnyEditor(platform::ReadFileBytes(path)).lines;
  } catch (const std::exception& error) {
    throw AnswerFileError(std::string("arquivo ") + path + " ilegível: " + error.what());
  }
  try {
    return ParseRespostas(lines, path);
  } catch (const AnswerFileError& error) {
    // ParseRespostas does not name the file in its messages, so the path is put in front here.
    throw AnswerFileError(path + ": " + error.what());
  }
}

void ResponderAssistente(Launcher& launcher, const RespostasInstalacao& respostas) {
  Tfrmprincipal& frm = launcher.frm;
  const TypeButton& type = ButtonOf(respostas.installType);
  frm.Click(type.button);
  if (type.cnpjPage) {
    frm.Type(Entry::edt_cnpj, respostas.cnpj);
    frm.KeyDown(Entry::edt_cnpj, kEnterKey);
    // The page is tested right after the Enter key, so the lookup has to be finished when KeyDown
    // returns.
    if (frm.page() != Page::tabinstalacao3) {
      Fail(launcher, respostas, "a consulta do CNPJ " + respostas.cnpj + " não deu resultado");
      return;
    }
    // Typed only after the lookup, whose values they replace.
    for (const auto& [entry, text] : respostas.confirmations) frm.Type(entry, text);
    frm.Click(Button::btn_iniciar_instalacao);
    return;
  }
  frm.Type(Entry::ed_host, respostas.host);
  frm.Click(Button::btn_host);
  // The same button first tests the host and then goes on. A caption still at its test text means
  // the test failed; otherwise the second click below continues.
  if (frm.btn_host() == kHostTestCaption) {
    Fail(launcher, respostas, "não foi possível conectar ao servidor " + respostas.host);
    return;
  }
  frm.Click(Button::btn_host);
}

}  // namespace rz
