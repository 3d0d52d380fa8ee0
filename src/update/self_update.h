#pragma once

#include "context/launcher.h"

namespace rz {

// What the run does after a self-management step: go on, or end because a restart has been
// made (or the self-update failed) and the end of the launcher requested.
enum class Continuacao { Prosseguir, Encerrar };

// Moves the running launcher onto "C:\Dezodivurov\Rizuviva_launcher.exe" and restarts it from
// there with "-cup", unless it already runs from the install root.
Continuacao InstalarLauncher(Launcher& launcher);

// Reads the versions; when the downloader has prepared a new one, replaces the launcher's own
// file and restarts with "-cap" (or, already restarted with "-cap", goes on with the update).
Continuacao VerificarVersaoLauncher(Launcher& launcher);

// Replaces the launcher's file from the Update folder; on failure the installed file is put
// back from its backup. True on success.
bool AtualizarLauncher(Launcher& launcher);

}  // namespace rz
