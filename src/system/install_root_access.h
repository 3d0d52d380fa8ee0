#pragma once

#include "core/listing_entry.h"

namespace rz {

struct Launcher;

// The files below the install root whose contents the suite's programs change when an ordinary
// user starts them from a desktop shortcut: the back office keeps its settings in "com.ini". The
// point of sale and the back office reach their databases through the Firebird server, a
// service; the store module, the downloader and the tools are started by the launcher, elevated.
// Users may write these files' contents and nothing else: no file may be made, removed or renamed
// beside them, so that no link can take their place. Everything else in the install root is the
// administrators' alone.
inline constexpr const char* kUserWritableFiles[] = {"SERVER\\ini\\com.ini"};

// Whether a listing entry names one of those files.
bool IsUserWritableEntry(const ListingEntry& entry);

// Creates the install root with its protected access list (SYSTEM and Administrators full
// control, Users read and execute, nothing inherited from the drive's root, which lets every
// account of the machine change what is created there), or brings an existing installation to
// it all the way down: every folder and file below owned by the administrators and holding only
// what the root hands down (platform::ProtectTree), the files above granted to Users (made empty
// where their folder exists and they do not). Done at the start of an installation, after its
// files are in, and at every visit of an installed machine (the elevated launcher is the one that
// may); the check looks at every entry and the repair runs only when it fails. A change is logged
// once; a failure is logged and the visit goes on. Never throws.
void ProtegerPastaDeInstalacao(Launcher& launcher) noexcept;

}  // namespace rz
