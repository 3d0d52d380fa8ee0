#pragma once

#include <functional>
#include <string>

#include "core/status_log.h"
#include "data/local_database.h"

namespace rz {

// The SQL script runner: reads the file (a byte-order mark selects UTF-8 or UTF-16, otherwise
// the ANSI code page), splits it by Firebird's script rules and runs each statement on the
// connection, opening it when it is closed. Each statement that succeeds is committed at once;
// one that fails, for whatever reason, is undone and skipped without a word. Throws OsError
// for a file that is missing or cannot be read, and LocalConnectionLost when the attachment is
// lost in the middle of the script (the statements after it are not run).
//
// A run cut short by a power cut can be taken up again: progress.skip statements (counted as
// the split gives them, transaction control included) are passed over as done, and
// progress.committed is told the count of the statements done so far after each commit.
struct ScriptProgress {
  int skip = 0;
  std::function<void(int)> committed;
};
void RunSqlScript(LocalConnection& connection, const std::string& scriptPath,
                  const ScriptProgress& progress = {});

// Executes a SQL script file on the given connection and commits. A missing or unreadable file,
// a database that cannot be opened (which the commit meets) or a failed commit is logged as
// "Erro no script: " + its message, kept off the status line.
void ExecutarScript(StatusLog& log, const std::string& scriptPath, LocalConnection& connection,
                    const ScriptProgress& progress = {});

}  // namespace rz
