#pragma once

namespace rz {

struct Launcher;

// The folders below the install root that the suite's programs write when an ordinary user starts
// them from a desktop shortcut: the back office keeps its settings ("com.ini") there. The point
// of sale and the back office reach their databases through the Firebird server, a service; the
// store module, the downloader and the tools are started by the launcher, elevated. Everything
// else in the install root is the administrators' alone.
inline constexpr const char* kUserWritableFolders[] = {"SERVER\\ini\\"};

// Creates the install root with its protected access list (SYSTEM and Administrators full
// control, Users read and execute, nothing inherited from the drive's root, which lets every
// account of the machine change what is created there), or brings an existing installation to
// it, and gives Users the right to change the folders above that exist. Done at the start of an
// installation, after its files are in, and at every visit of an installed machine (the elevated
// launcher is the one that may). A change is logged once; a failure is logged and the visit goes
// on. Never throws.
void ProtegerPastaDeInstalacao(Launcher& launcher) noexcept;

}  // namespace rz
