#pragma once

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "context/visit_report.h"
#include "core/deployment.h"
#include "core/process_state.h"
#include "core/status_log.h"
#include "core/update_journal.h"
#include "core/worker_thread.h"
#include "data/local_database.h"
#include "data/release_database.h"
#include "platform/crypto.h"
#include "platform/http_client.h"
#include "platform/regional.h"
#include "window/frmprincipal.h"

namespace rz {

// What one launcher process owns: the process-wide state, the deployment's values, the
// reporting channel, the window with the objects it shares, and the start worker.
struct Launcher {
  // programFile is the running program as a Windows path; the log goes beside it while the
  // install root does not exist.
  Launcher(std::string programFile, std::vector<std::string> commandLine,
           DeploymentSettings deploymentSettings, platform::RegionalFormats regionalFormats);

  // The folder of the running program, with its trailing "\".
  std::string ProgramFolder() const;

  // Only the first argument after the program counts ("-cup", "-cap").
  std::string FirstArgument() const { return arguments.empty() ? std::string() : arguments[0]; }

  std::string programPath;
  std::vector<std::string> arguments;
  // Where the launcher has put its own running file (its move into the install root): those
  // bytes already run here, came from no release, and start again without a manifest's word, as
  // long as they are the bytes this process runs (runningProgramDigest, read at the start).
  std::string ownProgramCopy;
  std::optional<platform::Sha256Digest> runningProgramDigest;
  // Links met below the install root and refused; each is logged once.
  std::set<std::string> refusedLinks;
  // The self-update replaces the running launcher's own file (AtualizarLauncher). Where the
  // system lets no rename replace a running program, the new launcher is left complete beside it
  // (launcherStaged, at kStagedLauncherPath), and the restart runs that copy, which then renames
  // itself into the place.
  bool selfUpdating = false;
  bool launcherStaged = false;
  // Entries that the replacement took from the Update folder under another name (a ".fsql" that
  // came as ".sql"), by their canonical entry: the database steps run the file that came.
  std::map<std::string, std::string> takenAs;
  // The release folder whose admitted version the files of the update under way come from (the
  // channel, or the store module's folder): the copy from the Update folder checks each file
  // against its manifests again.
  std::string admittedReleaseFolder;
  DeploymentSettings deployment;
  platform::RegionalFormats formats;
  ProcessState state;
  // The journal of the update under way, from the walk's first step to its commit or revert;
  // nothing outside an update (and in test mode, which keeps no backups to go back to).
  std::optional<UpdateJournal> updateJournal;
  StatusLog log;
  Tfrmprincipal frm;
  // Objects the window owns and the steps share, one user at a time.
  std::unique_ptr<platform::HttpClient> HTTP;
  ReleaseConnection webConn;
  ReleaseQuery webquery;
  // The visit's report to the vendor, on a session of its own with short time limits: it is sent
  // after the programs have started, and a server that stops answering must not hold the end.
  VisitReport report;
  ReleaseConnection reportConn;
  LocalConnection fbconn;
  WorkerThread startWorker;
  // The installation run's own worker, and whether the wizard has started it (a second click
  // must not start a second run).
  WorkerThread installWorker;
  bool installationStarted = false;
};

// Requests the end of the launcher from any thread; the window's thread closes the window.
void EncerrarAplicacao(Launcher& launcher);

}  // namespace rz
