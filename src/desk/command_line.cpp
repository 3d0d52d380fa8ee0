#include "desk/command_line.h"

#include <iostream>

#include "core/number_format.h"
#include "core/release_manifest.h"
#include "desk/programs.h"
#include "platform/posix/terminal_user.h"

namespace rz::desk {
namespace {

// The one option that is a switch.
constexpr const char* kDryRunFlag = "simular";

}  // namespace

Parsed Parse(const std::vector<std::string>& arguments) {
  Parsed parsed;
  for (size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    if (argument.rfind("--", 0) == 0 && argument.size() > 2) {
      const size_t equals = argument.find('=');
      const std::string name =
          argument.substr(2, equals == std::string::npos ? equals : equals - 2);
      std::string value;
      if (equals != std::string::npos) {
        value = argument.substr(equals + 1);
      } else if (name == kDryRunFlag) {
        value = "sim";  // a switch: it takes no value
      } else if (i + 1 < arguments.size()) {
        value = arguments[++i];
      } else {
        throw UsageError("--" + name + " sem valor");
      }
      if (!parsed.options.emplace(name, value).second) throw UsageError("--" + name + " repetida");
    } else if (parsed.command.empty()) {
      parsed.command = argument;
    } else {
      parsed.positional.push_back(argument);
    }
  }
  return parsed;
}

void Expect(const Parsed& parsed, size_t minimum, size_t maximum,
            const std::set<std::string>& options) {
  if (parsed.positional.size() < minimum || parsed.positional.size() > maximum) {
    throw UsageError("argumentos errados para " + parsed.command);
  }
  for (const auto& [name, value] : parsed.options) {
    if (name != "config" && options.count(name) == 0) {
      throw UsageError("opção desconhecida --" + name + " para " + parsed.command);
    }
  }
}

double ParseVersion(const std::string& text) {
  const std::optional<double> version = ParseManifestVersion(text);
  if (!version)
    throw UsageError("versão inválida: " + text + " (dígitos, com \".\" antes da fração)");
  return *version;
}

std::int32_t ParseProgram(const Parsed& parsed) {
  const auto channel = parsed.Option("channel");
  const auto program = parsed.Option("program");
  if (program) {
    const std::optional<std::int32_t> code = ParseInteger(*program);
    if (!code) throw UsageError("programa inválido: " + *program);
    if (channel && ProgramOfChannel(*channel) != *code) {
      throw UsageError("o canal " + *channel + " é o programa " +
                       std::to_string(ProgramOfChannel(*channel)) + ", não " + *program);
    }
    return *code;
  }
  if (channel) return ProgramOfChannel(*channel);
  throw UsageError("falta --channel ou --program");
}

Actor CommandLineActor() { return {platform::posix::CurrentUserName(), "linha de comando"}; }

void Print(const std::string& line) { std::cout << line << std::endl; }

}  // namespace rz::desk
