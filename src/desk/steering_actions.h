#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>

#include "desk/release_store.h"
#include "desk/web_pages.h"

namespace rz::desk {

// A value of the form or query of a request, by name; empty when absent.
using FormValue = std::function<std::string(const std::string&)>;

// The page's steering of a version under way: halt (suspender), resume (retomar), its daily quota
// (cota), its release moment (liberacao), its failure threshold (limite) and the withdrawal of a
// mistaken publication (retirar). PendingSteering checks the form of one of these actions and
// fills the confirmation it needs (the question, the fields checked and written back in one
// spelling); false when the action is none of them. A value that is not one throws
// ChangeRefused with the reason.
bool PendingSteering(const std::string& action, const FormValue& value, PendingAction& pending);

// Carries out a confirmed steering action (fields as PendingSteering wrote them), with its audit
// row; the line for the next page. Nothing when the action is none of them. Refusals of the
// release tables are ChangeRefused.
std::optional<std::string> RunSteering(const std::map<std::string, std::string>& fields,
                                       ReleaseStore& store, const std::string& serverFolder,
                                       const Actor& who);

}  // namespace rz::desk
