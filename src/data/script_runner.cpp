#include "data/script_runner.h"

#include <exception>

#include "data/sql_script.h"
#include "platform/text_file.h"

namespace rz {

void RunSqlScript(LocalConnection& connection, const std::string& scriptPath,
                  const ScriptProgress& progress) {
  const platform::TextLines file = platform::ReadTextFile(scriptPath);
  std::string text;
  for (const std::string& line : file.lines) {
    text += line;
    text += '\n';
  }
  int done = 0;
  for (const std::string& statement : data::SplitFirebirdScript(text)) {
    if (++done <= progress.skip) continue;
    // Each statement is committed on its own, so a COMMIT of the script has nothing left to do,
    // and a ROLLBACK could only undo what the script already meant to keep.
    if (data::IsTransactionControl(statement)) continue;
    try {
      connection.ExecuteScriptStatement(statement);
      // Committed one by one: Firebird makes the objects that a statement creates usable only
      // after a commit, and scripts create tables and procedures that later statements use.
      connection.Commit();
      if (progress.committed) progress.committed(done);
    } catch (const LocalConnectionLost& error) {
      // The attachment went away under the script: the rest of the migration cannot run, and a
      // new attachment for the final commit would only report a success that did not happen.
      throw LocalConnectionLost(std::string("Conexão com o banco perdida durante o script: ") +
                                error.what());
    } catch (const std::exception&) {
      connection.Rollback();
      // Without a database every later statement fails in the same way, each after its own
      // wait for the server; the commit that follows the run reports it once.
      if (!connection.Connected()) return;
    }
  }
}

void ExecutarScript(StatusLog& log, const std::string& scriptPath, LocalConnection& connection,
                    const ScriptProgress& progress) {
  // 1. Shown on the status line; it stays there while the script runs, and after a failure too.
  RegistrarLog(log, "Executando Linhas do Script: " + scriptPath);
  try {
    // 2. Every statement, the failing ones skipped.
    RunSqlScript(connection, scriptPath, progress);
    // 3. The commit, which opens the connection when it is closed.
    connection.Commit();
  } catch (const std::exception& error) {
    // 4. In the log only.
    RegistrarLog(log, std::string("Erro no script: ") + error.what(), true);
  }
}

}  // namespace rz
