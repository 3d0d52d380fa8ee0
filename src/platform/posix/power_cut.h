#pragma once

#include <string>

// The power-cut mode of the crash tests (RIZUVIVA_CRASH_POWER_CUT=1 beside an armed crash point):
// at the cut, what this process changed and never brought to the disk is lost, as a power cut
// loses it, before the process dies. Inactive otherwise: every call then costs one load of a flag.
//
// The disk it stands for keeps what ext4 and XFS keep (and NTFS with write-through moves):
//  - entry changes (a file made, renamed or removed) reach the disk in their order with the
//    next sync of anything, since the file system journals them in that order;
//  - a file's bytes reach the disk only through a sync of that file or of the whole file system;
//    a file made since its last sync is empty after the cut.
// What an earlier process of the same visit left unsynced is taken as on the disk.
namespace rz::platform::posix {

bool PowerCutArmed() noexcept;

// Before the bytes of hostPath change (a copy into it, a write of it).
void PowerCutBeforeWrite(const std::string& hostPath);
// After a file was made, renamed or removed.
void PowerCutMade(const std::string& hostPath);
void PowerCutRenamed(const std::string& fromHost, const std::string& toHost);
// Before a file is removed: its bytes as the disk holds them come back if the removal is undone.
void PowerCutBeforeRemove(const std::string& hostPath);
// After a sync: of one file's bytes (hostPath empty for a folder's entries), or of everything.
void PowerCutSynced(const std::string& hostPath);
void PowerCutSyncedAll();

// At the cut: puts back what the disk would hold. Never throws.
void PowerCutUndoUnsynced() noexcept;

}  // namespace rz::platform::posix
