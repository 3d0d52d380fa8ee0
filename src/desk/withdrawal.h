#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "desk/release_store.h"

namespace rz::desk {

// Withdraws a mistaken publication that no till has registered or reported against: its row goes
// (with its audit row) and, when it is its program's newest version, the release server's folder
// gets back what its publication replaced, in one exchange as a publication does, so that its
// files are no longer served. Refused (ChangeRefused) for a version a till has touched, and for a
// newest version whose replaced content was not kept; the folder and the database stay as they
// were on every refusal and failure. report gets progress lines.
void WithdrawVersion(std::int32_t program, double version, const std::string& serverFolder,
                     ReleaseStore& store, const Actor& who,
                     const std::function<void(const std::string&)>& report);

}  // namespace rz::desk
