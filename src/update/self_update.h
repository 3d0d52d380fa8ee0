#pragma once

#include "context/launcher.h"

namespace rz {

// What the run does after a self-management step: go on, or end because a restart has been
// made (or the self-update failed) and the end of the launcher requested.
enum class Continuacao { Prosseguir, Encerrar };

// Moves the running launcher onto "C:\Dezodivurov\Rizuviva_launcher.exe" (with the deployment
// file and the client libraries beside it) and restarts it from
// there with "-cup", unless it already runs from the install root.
Continuacao InstalarLauncher(Launcher& launcher);

// Reads the versions; when the downloader has prepared a new one, replaces the launcher's own
// file and restarts with "-cap" (or, already restarted with "-cap", goes on with the update).
Continuacao VerificarVersaoLauncher(Launcher& launcher);

// Replaces the launcher's file from the Update folder; on failure the installed file is put
// back from its backup. True on success.
bool AtualizarLauncher(Launcher& launcher);

// A launcher started from "Rizuviva_launcher.exe.new" beside the installed one (the restart of a
// self-update where the running launcher's file could not be replaced) renames itself over the
// installed file once the launcher that started it has ended, and from then on runs as the
// installed launcher. Any other launcher is left as it is. The launcher's path holds a whole
// launcher throughout: the old one until the rename, the new one from it.
void TomarLugarDoLauncher(Launcher& launcher);

}  // namespace rz
