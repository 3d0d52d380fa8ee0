#include "system/windows_integration.h"

#include <exception>
#include <optional>

#include "context/launcher.h"
#include "core/status_log.h"
#include "platform/process.h"
#include "platform/registry.h"
#include "platform/shell.h"
#include "system/integrity_check.h"

namespace rz {
namespace {

// The folder part of a path with its trailing "\" (or the drive with its ":"); empty for a bare
// file name.
std::string FolderPart(const std::string& path) {
  const size_t end = path.find_last_of("\\:");
  return end == std::string::npos ? std::string() : path.substr(0, end + 1);
}

}  // namespace

bool ExecutarProcesso(Launcher& launcher, const std::string& program, int showMode, bool wait,
                      const std::string& parameters) {
  const std::optional<platform::PinnedFile> image =
      FixarProgramaVerificado(launcher, program, program);
  if (!image) return false;
  // Nothing inside the path or the parameters is quoted or escaped: callers write parameters in
  // the form the started program reads them, and an empty text still leaves the blank.
  const std::string commandLine = "\"" + program + "\" " + parameters;
  return platform::StartProcess(commandLine, showMode, wait, &*image);
}

std::optional<int> ExecutarProcessoAteOFim(Launcher& launcher, const std::string& program,
                                           int showMode, const std::string& parameters) {
  const std::optional<platform::PinnedFile> image =
      FixarProgramaVerificado(launcher, program, program);
  if (!image) return std::nullopt;
  int exitCode = 0;
  if (!platform::StartProcess("\"" + program + "\" " + parameters, showMode, true, &*image,
                              &exitCode)) {
    return std::nullopt;
  }
  return exitCode;
}

bool ExecutarComoAdmin(Launcher& launcher, platform::WindowHandle owner, const std::string& program,
                       const std::string& parameters, const std::string& publishedPath) {
  try {
    const std::optional<platform::PinnedFile> image =
        FixarProgramaVerificado(launcher, program, publishedPath.empty() ? program : publishedPath);
    if (!image) return false;
    return platform::StartElevated(owner, program, parameters, &*image);
  } catch (const std::exception& error) {
    RegistrarLog(launcher.log, "Erro ao executar o arquivo " + program + ". " + error.what());
    return false;
  }
}

std::string ObterPastaDesktop() { return platform::DesktopFolder(); }

bool CriarAtalho(Launcher& /*launcher*/, const std::string& target, const std::string& name,
                 const std::string& description) {
  const platform::ShortcutFields fields{description, target, FolderPart(target)};
  return platform::WriteShortcut(ObterPastaDesktop() + "\\" + platform::ShortcutFileName(name),
                                 fields);
}

void DefinirInicioAutomatico(Launcher& /*launcher*/, const std::string& target,
                             const std::string& valueName, bool write) {
  std::optional<platform::MachineRegistryKey> key = platform::MachineRegistryKey::Open(kRunKey);
  if (!key) return;
  if (write) {
    key->WriteText(valueName, target);
  } else {
    key->DeleteValue(valueName);
  }
}

void DefinirUAC(Launcher& launcher, int value) {
  std::optional<platform::MachineRegistryKey> key =
      platform::MachineRegistryKey::Open(kSystemPoliciesKey);
  if (!key) {
    RegistrarLog(launcher.log, kRegistryKeyError);
    return;
  }
  // A machine whose policy does not hold the value keeps the system's default: the value is
  // changed, never created.
  if (key->ValueExists(kEnableLuaValue)) {
    key->WriteNumber(kEnableLuaValue, static_cast<std::uint32_t>(value));
  }
}

void BloquearEntrada(Launcher& /*launcher*/) { platform::BlockUserInput(); }

void EncerrarProcessosPorNome(Launcher& /*launcher*/, const std::string& imageName) {
  platform::ForceStopProcesses(imageName);
}

}  // namespace rz
