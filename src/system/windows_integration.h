#pragma once

#include <optional>
#include <string>

#include "platform/desktop_session.h"

// The launcher's ways of touching Windows: starting programs, the desktop shortcuts, the two
// machine registry values and the input block. They keep no state and may run on any thread;
// all but DefinirUAC run on the start and installation workers.
namespace rz {

struct Launcher;

// The autostart entries and the account-control policy, below HKEY_LOCAL_MACHINE.
inline constexpr const char* kRunKey = "\\Software\\Microsoft\\Windows\\CurrentVersion\\Run";
inline constexpr const char* kSystemPoliciesKey =
    "\\Software\\Microsoft\\Windows\\CurrentVersion\\Policies\\System";
inline constexpr const char* kEnableLuaValue = "EnableLUA";
inline constexpr const char* kRegistryKeyError = "Error in opening registry key.";

// Starts program with the command line "\"" + program + "\" " + parameters (the parameters
// exactly as given) and the show mode (0 hidden, 1 normal); with wait, returns once it has ended.
// True when the process was created; a file that fails the integrity check or cannot be started
// gives false, and nothing is logged.
bool ExecutarProcesso(Launcher& launcher, const std::string& program, int showMode, bool wait,
                      const std::string& parameters);

// ExecutarProcesso waited for, with the program's exit code; nothing when it was not started.
std::optional<int> ExecutarProcessoAteOFim(Launcher& launcher, const std::string& program,
                                           int showMode, const std::string& parameters);

// Starts program elevated, shown normally, not waited for; empty parameters pass none at all.
// True when the start was accepted. A refusal is false without a message; an error on the way is
// logged as "Erro ao executar o arquivo " + program + ". " + message and is false as well.
// publishedPath, when given, is the name the program was published under (a new launcher
// complete beside the installed one); its check before the start goes by that name.
bool ExecutarComoAdmin(Launcher& launcher, platform::WindowHandle owner, const std::string& program,
                       const std::string& parameters, const std::string& publishedPath = {});

// The user's desktop folder; empty when it cannot be found.
std::string ObterPastaDesktop();

// Writes the desktop shortcut name to target, with the description and the target's folder (with
// its trailing "\") as working folder. False when a shortcut of that name is already there (it is
// never replaced) or the save fails. An error creating the shell's objects goes to the caller.
bool CriarAtalho(Launcher& launcher, const std::string& target, const std::string& name,
                 const std::string& description);

// Writes (REG_SZ) or deletes the autostart value valueName under the Run key. A Run key that
// cannot be opened, or a value that is not there to delete, is passed over in silence; a failed
// write goes to the caller.
void DefinirInicioAutomatico(Launcher& launcher, const std::string& target,
                             const std::string& valueName, bool write);

// Overwrites "EnableLUA" under the system policies key with value, only when that value exists
// (it is never created). A key that cannot be opened logs "Error in opening registry key."; a
// failed write goes to the caller.
void DefinirUAC(Launcher& launcher, int value);

// Blocks keyboard and mouse until the calling thread ends.
void BloquearEntrada(Launcher& launcher);

// The forced stop of every running process with that image name (task-kill started directly,
// hidden, not waited for).
void EncerrarProcessosPorNome(Launcher& launcher, const std::string& imageName);

}  // namespace rz
