#include "desk/steering_actions.h"

#include <algorithm>

#include <cmath>
#include <set>

#include "core/number_format.h"
#include "core/release_manifest.h"
#include "desk/date_text.h"
#include "desk/programs.h"
#include "desk/withdrawal.h"

namespace rz::desk {
namespace {

const std::set<std::string> kActions = {"suspender", "retomar", "cota",
                                        "liberacao", "limite",  "retirar"};
// The reason of a halt, as the audit and the page keep it.
constexpr size_t kReasonRoom = 200;

std::string Named(std::int32_t program, double version) {
  return "a versão " + VersionText(version) + " do programa " + std::to_string(program) + " (" +
         ProgramName(program) + ")";
}

// A count typed into the page: digits only.
std::optional<std::int32_t> Count(const std::string& text) {
  if (text.empty() || text.size() > 9 ||
      text.find_first_not_of("0123456789") != std::string::npos) {
    return std::nullopt;
  }
  return static_cast<std::int32_t>(std::stol(text));
}

// One line of text, without control characters.
std::string OneLine(const std::string& text) {
  std::string line;
  for (const char c : text) {
    if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7F) line += c;
  }
  // Cut between characters, never inside one: the column takes whole UTF-8 characters only.
  size_t cut = std::min(line.size(), static_cast<size_t>(kReasonRoom));
  while (cut > 0 && cut < line.size() && (static_cast<unsigned char>(line[cut]) & 0xC0) == 0x80) {
    --cut;
  }
  return line.substr(0, cut);
}

}  // namespace

bool PendingSteering(const std::string& action, const FormValue& value, PendingAction& pending) {
  if (kActions.count(action) == 0) return false;
  const auto program = ParseInteger(value("programa"));
  const auto version = ParseManifestVersion(value("versao"));
  if (!program || !version) throw ChangeRefused("programa ou versão inválidos");
  pending.fields["acao"] = action;
  pending.fields["programa"] = std::to_string(*program);
  pending.fields["versao"] = VersionText(*version);
  pending.back = "/programa/" + std::to_string(*program) + "?versao=" + VersionText(*version);
  const std::string named = Named(*program, *version);
  if (action == "suspender") {
    std::string reason = OneLine(value("motivo"));
    if (reason.empty()) reason = "suspensa pela página";
    pending.fields["motivo"] = reason;
    pending.question = "Suspender " + named + " (" + reason +
                       ")? Os caixas que ainda não a instalaram passam a ouvir \"Atualização foi "
                       "cancelada pelo servidor\" até que seja retomada.";
  } else if (action == "retomar") {
    pending.question = "Retomar " + named +
                       "? Os caixas voltam a recebê-la pela cota e pela liberação que ela tem; o "
                       "limite de falhas conta os relatos a partir de agora.";
  } else if (action == "cota") {
    const auto quota = Count(value("cota"));
    if (!quota) throw ChangeRefused("cota inválida (um número; 0 é sem limite): " + value("cota"));
    pending.fields["cota"] = std::to_string(*quota);
    pending.question = "Mudar a cota diária de " + named + " para " + QuotaText(*quota) + "?";
  } else if (action == "liberacao") {
    std::string text = value("quando");
    // A browser's date-and-time field writes "2027-01-04T08:00".
    if (text.size() > 10 && text[10] == 'T') text[10] = ' ';
    DateTime moment;
    if (!text.empty()) {
      const auto parsed = ParseMoment(text);
      if (!parsed) throw ChangeRefused("momento inválido (AAAA-MM-DD HH:MM): " + text);
      moment = *parsed;
    }
    pending.fields["quando"] = moment.IsZero() ? "" : text;
    pending.question = "Mudar a liberação de " + named + " para " +
                       (moment.IsZero() ? std::string("imediata") : MomentText(moment)) +
                       " (hora local dos caixas)?";
  } else if (action == "limite") {
    const std::string percent = value("limite");
    if (percent.empty()) {
      pending.fields["limite"] = "";
      pending.question = "Tirar o limite de falhas de " + named + "?";
    } else {
      const auto share = Count(percent);
      const auto minimum = Count(value("minimo"));
      if (!share || *share < 1 || *share > 100) {
        throw ChangeRefused("limite de falhas inválido (1 a 100%): " + percent);
      }
      if (!minimum || *minimum < 1) {
        throw ChangeRefused("mínimo de relatos inválido (1 ou mais): " + value("minimo"));
      }
      pending.fields["limite"] = std::to_string(*share);
      pending.fields["minimo"] = std::to_string(*minimum);
      pending.question = "Suspender " + named + " sozinha quando ao menos " +
                         std::to_string(*share) +
                         "% das máquinas que a tentaram a tiverem revertida ou " +
                         "com falha, com " + std::to_string(*minimum) + " máquinas ou mais?";
    }
  } else {
    pending.question = "Retirar " + named +
                       "? A linha da versão some e o servidor volta a servir o que ela "
                       "substituiu. Só é possível enquanto nenhum caixa a registrou.";
    pending.back = "/programa/" + std::to_string(*program);
  }
  return true;
}

std::optional<std::string> RunSteering(const std::map<std::string, std::string>& fields,
                                       ReleaseStore& store, const std::string& serverFolder,
                                       const Actor& who) {
  const std::string& action = fields.at("acao");
  if (kActions.count(action) == 0) return std::nullopt;
  const std::int32_t program = *ParseInteger(fields.at("programa"));
  const double version = *ParseManifestVersion(fields.at("versao"));
  const std::string shown = "Versão " + VersionText(version);
  if (action == "suspender") {
    store.Halt(program, version, fields.at("motivo"), who);
    return shown + " suspensa.";
  }
  if (action == "retomar") {
    store.Resume(program, version, who);
    return shown + " retomada.";
  }
  if (action == "cota") {
    const std::int32_t quota = *Count(fields.at("cota"));
    store.SetQuota(program, version, quota, who);
    return shown + ": cota " + QuotaText(quota) + ".";
  }
  if (action == "liberacao") {
    const std::string& text = fields.at("quando");
    const DateTime moment = text.empty() ? DateTime{} : *ParseMoment(text);
    store.SetReleaseMoment(program, version, moment, who);
    return shown + ": liberação " + (moment.IsZero() ? "imediata" : MomentText(moment)) + ".";
  }
  if (action == "limite") {
    if (fields.at("limite").empty()) {
      store.SetFailureThreshold(program, version, std::nullopt, 0, who);
      return shown + ": sem limite de falhas.";
    }
    const double share = *Count(fields.at("limite")) / 100.0;
    store.SetFailureThreshold(program, version, share, *Count(fields.at("minimo")), who);
    return shown + ": limite de falhas " + fields.at("limite") + "% com " + fields.at("minimo") +
           " relatos.";
  }
  WithdrawVersion(program, version, serverFolder, store, who, [](const std::string&) {});
  return shown + " retirada.";
}

}  // namespace rz::desk
