#include "desk/steering_commands.h"

#include <iostream>

#include "core/number_format.h"
#include "desk/automatic_halt.h"
#include "desk/date_text.h"
#include "desk/release_store.h"
#include "desk/withdrawal.h"

namespace rz::desk {
namespace {

const std::set<std::string> kVersionOptions = {"channel", "program", "version"};

std::set<std::string> With(std::set<std::string> options, std::initializer_list<const char*> more) {
  for (const char* option : more) options.insert(option);
  return options;
}

struct Target {
  std::int32_t program;
  double version;
  std::string named;
};

Target TargetOf(const Parsed& parsed) {
  const std::int32_t program = ParseProgram(parsed);
  const double version = ParseVersion(parsed.Required("version"));
  return {program, version,
          "versão " + VersionText(version) + " do programa " + std::to_string(program)};
}

std::int32_t Count(const std::string& option, const std::string& text) {
  const auto value = ParseInteger(text);
  if (!value || *value < 0 || text.find_first_not_of("0123456789") != std::string::npos) {
    throw UsageError("--" + option + " inválida: " + text);
  }
  return *value;
}

int Halt(const Parsed& parsed, const DeskSettings& settings) {
  Expect(parsed, 0, 0, With(kVersionOptions, {"reason"}));
  const Target target = TargetOf(parsed);
  const std::string reason = parsed.Option("reason").value_or("suspensa pela linha de comando");
  // The row keeps 500 characters of it; a longer one is refused rather than cut unseen.
  if (reason.size() > 500) throw UsageError("--reason longa demais (até 500 bytes)");
  ReleaseStore store(settings.database);
  store.Halt(target.program, target.version, reason, CommandLineActor());
  Print(target.named + " suspensa: os caixas ouvem \"Atualização foi cancelada pelo servidor\"");
  return 0;
}

int Resume(const Parsed& parsed, const DeskSettings& settings) {
  Expect(parsed, 0, 0, kVersionOptions);
  const Target target = TargetOf(parsed);
  ReleaseStore store(settings.database);
  store.Resume(target.program, target.version, CommandLineActor());
  Print(target.named + " retomada");
  return 0;
}

int Quota(const Parsed& parsed, const DeskSettings& settings) {
  Expect(parsed, 0, 0, With(kVersionOptions, {"quota"}));
  const Target target = TargetOf(parsed);
  const std::int32_t quota = Count("quota", parsed.Required("quota"));
  ReleaseStore store(settings.database);
  store.SetQuota(target.program, target.version, quota, CommandLineActor());
  Print(target.named + ": cota " + QuotaText(quota));
  return 0;
}

int Schedule(const Parsed& parsed, const DeskSettings& settings) {
  Expect(parsed, 0, 0, With(kVersionOptions, {"at"}));
  const Target target = TargetOf(parsed);
  const std::string at = parsed.Required("at");
  DateTime moment;
  if (at != "imediata") {
    const auto parsedMoment = ParseMoment(at);
    if (!parsedMoment) throw UsageError("--at inválido (AAAA-MM-DD HH:MM ou imediata): " + at);
    moment = *parsedMoment;
  }
  ReleaseStore store(settings.database);
  store.SetReleaseMoment(target.program, target.version, moment, CommandLineActor());
  Print(target.named + ": liberação " + (moment.IsZero() ? "imediata" : MomentText(moment)));
  return 0;
}

int Threshold(const Parsed& parsed, const DeskSettings& settings) {
  Expect(parsed, 0, 0, With(kVersionOptions, {"percent", "minimum"}));
  const Target target = TargetOf(parsed);
  const std::int32_t percent = Count("percent", parsed.Required("percent"));
  if (percent > 100) throw UsageError("--percent acima de 100");
  ReleaseStore store(settings.database);
  if (percent == 0) {
    store.SetFailureThreshold(target.program, target.version, std::nullopt, 0, CommandLineActor());
    Print(target.named + ": sem limite de falhas");
    return 0;
  }
  const std::int32_t minimum = Count("minimum", parsed.Required("minimum"));
  store.SetFailureThreshold(target.program, target.version, percent / 100.0, minimum,
                            CommandLineActor());
  Print(target.named + ": suspensa sozinha com " + std::to_string(percent) +
        "% das máquinas com a atualização revertida ou com falha, a partir de " +
        std::to_string(minimum) + " máquinas");
  return 0;
}

int Withdraw(const Parsed& parsed, const DeskSettings& settings) {
  Expect(parsed, 0, 0, kVersionOptions);
  const Target target = TargetOf(parsed);
  ReleaseStore store(settings.database);
  WithdrawVersion(target.program, target.version, settings.releaseServerFolder, store,
                  CommandLineActor(), Print);
  return 0;
}

int Vigiar(const Parsed& parsed, const DeskSettings& settings) {
  Expect(parsed, 0, 0, {});
  ReleaseStore store(settings.database);
  const std::vector<std::string> halted = store.HaltFailingVersions(kAutomaticHaltActor);
  for (const std::string& line : halted) Print("suspensa: " + line);
  if (halted.empty()) Print("nenhuma versão passou do seu limite de falhas");
  return 0;
}

int SetRole(const Parsed& parsed, const DeskSettings& settings) {
  Expect(parsed, 2, 2, {});
  const std::string& user = parsed.positional[0];
  if (!IsUserName(user)) throw UsageError("nome de usuário inválido: " + user);
  const auto role = ParseRole(parsed.positional[1]);
  if (!role) throw UsageError("papel inválido (operador ou leitor): " + parsed.positional[1]);
  SaveUserRole(settings.file, user, *role);
  Print("papel de " + user + ": " + RoleText(*role) + " (em " + settings.file + ")");
  return 0;
}

}  // namespace

std::map<std::string, Command> SteeringCommands() {
  return {{"halt", Halt},         {"resume", Resume},       {"quota", Quota},
          {"schedule", Schedule}, {"threshold", Threshold}, {"withdraw", Withdraw},
          {"vigiar", Vigiar},     {"role", SetRole}};
}

}  // namespace rz::desk
