#include "platform/process.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/command_line.h"
#include "platform/crash_points.h"
#include "platform/environment.h"
#include "platform/os_error.h"
#include "platform/posix/host_path.h"
#include "platform/posix/host_program.h"
#include "platform/posix/unique_fd.h"
#include "platform/unicode.h"

extern char** environ;

namespace rz::platform {
namespace {

using posix::UniqueFd;

// The attributes and file actions of one posix_spawn call, released once.
class SpawnSettings {
 public:
  SpawnSettings(bool newSession, bool quiet, const std::string& folder) {
    posix_spawnattr_init(&attributes_);
    posix_spawn_file_actions_init(&actions_);
    if (!folder.empty()) posix_spawn_file_actions_addchdir_np(&actions_, folder.c_str());
    // Like a Windows start with handles not inherited: only standard input, output and error
    // reach the new program.
    posix_spawn_file_actions_addclosefrom_np(&actions_, 3);
    if (quiet) {
      posix_spawn_file_actions_addopen(&actions_, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
      posix_spawn_file_actions_addopen(&actions_, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
      posix_spawn_file_actions_adddup2(&actions_, STDOUT_FILENO, STDERR_FILENO);
    }
    // Signals this process ignores or blocks are not handed down.
    sigset_t none;
    sigemptyset(&none);
    sigset_t all;
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attributes_, &none);
    posix_spawnattr_setsigdefault(&attributes_, &all);
    short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    if (newSession) flags |= POSIX_SPAWN_SETSID;
    posix_spawnattr_setflags(&attributes_, flags);
  }
  SpawnSettings(const SpawnSettings&) = delete;
  SpawnSettings& operator=(const SpawnSettings&) = delete;
  ~SpawnSettings() {
    posix_spawn_file_actions_destroy(&actions_);
    posix_spawnattr_destroy(&attributes_);
  }

  const posix_spawnattr_t* attributes() const { return &attributes_; }
  const posix_spawn_file_actions_t* actions() const { return &actions_; }

 private:
  posix_spawnattr_t attributes_;
  posix_spawn_file_actions_t actions_;
};

// Starts the program file with the arguments (the first one is its own name), in folder when one
// is given (this process's current folder otherwise); the error number of a start that failed, 0
// otherwise. A failed exec is reported here too: glibc's posix_spawn waits until the new program
// has been loaded.
int Spawn(const std::string& file, const std::vector<std::string>& arguments, bool newSession,
          pid_t& pid, bool quiet = false, const std::string& folder = {}) {
  std::vector<char*> argv;
  argv.reserve(arguments.size() + 1);
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  const SpawnSettings settings(newSession, quiet, folder);
  return posix_spawn(&pid, file.c_str(), settings.actions(), settings.attributes(), argv.data(),
                     environ);
}

// The folder of a host path: where a program starts.
std::string HostFolderOf(const std::string& file) {
  const size_t slash = file.rfind('/');
  if (slash == std::string::npos) return {};
  return slash == 0 ? std::string("/") : file.substr(0, slash);
}

int WaitFor(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
}

// A Windows process that nobody waits for vanishes when it ends; a posix child would stay a
// zombie until its parent collects it. held stays open until then: a script's interpreter opens
// its pinned file by name only after the start has returned.
void ReapInBackground(pid_t pid, UniqueFd held = UniqueFd()) {
  std::thread([pid, held = std::move(held)] { WaitFor(pid); }).detach();
}

// The program file that runs: the pinned open file itself when there is one, through this
// process's descriptor table, so that a name swapped after the check changes nothing. A copy of
// the descriptor stays open for as long as the program may still open it (a script's
// interpreter reads it by that name after the start).
struct ProgramImage {
  std::string file;
  UniqueFd held;
};

// A script is the exception: its interpreter is handed a path to read, and the launcher stops and
// counts programs by the name a script was started under. Scripts are the posix twin's stand-ins;
// the programs of a release are executables, which the kernel loads from the open file.
bool IsScript(const PinnedFile& image) {
  char start[2] = {};
  return ::pread(static_cast<int>(image.Native()), start, sizeof start, 0) == 2 &&
         start[0] == '#' && start[1] == '!';
}

ProgramImage ImageOf(const std::string& hostPath, const PinnedFile* image) {
  if (image == nullptr || IsScript(*image)) return {hostPath, UniqueFd()};
  UniqueFd held(fcntl(static_cast<int>(image->Native()), F_DUPFD_CLOEXEC, 3));
  if (!held) throw OsError(std::string(std::strerror(errno)) + " (" + image->Path() + ")");
  const std::string name =
      "/proc/" + std::to_string(getpid()) + "/fd/" + std::to_string(held.get());
  return {name, std::move(held)};
}

bool IsExecutableFile(const std::string& hostPath) {
  struct stat info {};
  return stat(hostPath.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
         access(hostPath.c_str(), X_OK) == 0;
}

// The host path of a program found through PATH, or empty text.
std::string FindInPath(const std::string& name) {
  const std::string path = EnvironmentValue("PATH").value_or("/usr/local/bin:/usr/bin:/bin");
  size_t start = 0;
  while (start <= path.size()) {
    const size_t end = path.find(':', start);
    const std::string folder = path.substr(start, end == std::string::npos ? end : end - start);
    if (!folder.empty() && IsExecutableFile(folder + "/" + name)) return folder + "/" + name;
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return {};
}

// Windows starts any program file; a file that arrived over the network here has no execute
// permission yet. A regular file that is about to be started gets it, as far as this process
// may give it.
void MakeStartable(const std::string& hostPath) {
  struct stat info {};
  if (stat(hostPath.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return;
  if ((info.st_mode & S_IXUSR) != 0) return;
  // Execute permission for whoever may read it.
  chmod(hostPath.c_str(), info.st_mode | ((info.st_mode & 0444) >> 2));
}

// Whether sudo would let this user run programs as root without asking for a password.
bool SudoWithoutPassword(const std::string& sudo) {
  pid_t pid = 0;
  if (Spawn(sudo, {sudo, "-n", "true"}, false, pid) != 0) return false;
  const int status = WaitFor(pid);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::string FileName(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string ReadSmallFile(const std::string& path) {
  std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "rb"), &std::fclose);
  if (!file) return {};
  std::string bytes;
  char buffer[4096];
  size_t got = 0;
  while ((got = std::fread(buffer, 1, sizeof buffer, file.get())) > 0) bytes.append(buffer, got);
  return bytes;
}

// The names a process answers to: the file name of its program, and for a script started
// through its "#!" line the script's file name, which the kernel also gives the process as its
// short name (cut to 15 bytes).
std::vector<std::string> ImageNames(const std::string& procFolder) {
  std::vector<std::string> names;
  char target[4096];
  const ssize_t length = readlink((procFolder + "/exe").c_str(), target, sizeof target - 1);
  if (length <= 0) return names;
  std::string exe(target, static_cast<size_t>(length));
  const std::string deleted = " (deleted)";
  if (exe.size() > deleted.size() && exe.ends_with(deleted))
    exe.resize(exe.size() - deleted.size());
  names.push_back(FileName(exe));

  std::string shortName = ReadSmallFile(procFolder + "/comm");
  if (!shortName.empty() && shortName.back() == '\n') shortName.pop_back();
  const std::string commandLine = ReadSmallFile(procFolder + "/cmdline");
  const size_t firstEnd = commandLine.find('\0');
  if (firstEnd != std::string::npos && firstEnd + 1 < commandLine.size()) {
    const std::string script = FileName(commandLine.substr(firstEnd + 1).c_str());
    if (!script.empty() && script.substr(0, 15) == shortName) names.push_back(script);
  }
  return names;
}

bool IsZombie(const std::string& procFolder) {
  const std::string stat = ReadSmallFile(procFolder + "/stat");
  const size_t close = stat.rfind(')');
  return close == std::string::npos || close + 2 >= stat.size() || stat[close + 2] == 'Z';
}

// The drive C of another process, by the rules of DriveCHostFolder applied to the environment it
// started with; nothing when its environment cannot be read (or is empty).
std::optional<std::string> DriveCOfProcess(const std::string& procFolder) {
  const std::string environment = ReadSmallFile(procFolder + "/environ");
  if (environment.empty()) return std::nullopt;
  std::optional<std::string> configured;
  std::string home = "/root";
  for (size_t start = 0; start < environment.size();) {
    size_t end = environment.find('\0', start);
    if (end == std::string::npos) end = environment.size();
    const std::string_view entry(environment.data() + start, end - start);
    if (entry.starts_with("RIZUVIVA_DRIVE_C=")) configured = entry.substr(17);
    if (entry.starts_with("HOME=") && entry.size() > 5) home = entry.substr(5);
    start = end + 1;
  }
  std::string folder =
      configured && !configured->empty() ? *configured : home + "/.rizuviva/drive_c";
  if (folder.front() != '/') {
    char cwd[4096];
    const ssize_t length = readlink((procFolder + "/cwd").c_str(), cwd, sizeof cwd - 1);
    if (length <= 0) return std::nullopt;
    folder = std::string(cwd, static_cast<size_t>(length)) + "/" + folder;
  }
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return folder;
}

// This machine's living processes (this one left out) that answer to imageName: this user's
// processes whose drive C is this process's (several machines, each on a drive C of its own, may
// share one host; a process whose environment cannot be read is counted in).
std::vector<pid_t> OwnProcessesNamed(const std::string& imageName) {
  std::vector<pid_t> found;
  std::unique_ptr<DIR, int (*)(DIR*)> proc(opendir("/proc"), &closedir);
  if (!proc) return found;
  const uid_t me = geteuid();
  const pid_t self = getpid();
  const std::string driveC = posix::DriveCHostFolder();
  while (const dirent* entry = readdir(proc.get())) {
    char* end = nullptr;
    const long pid = std::strtol(entry->d_name, &end, 10);
    if (end == entry->d_name || *end != '\0' || pid <= 0 || pid == self) continue;
    const std::string folder = std::string("/proc/") + entry->d_name;
    struct stat info {};
    if (stat(folder.c_str(), &info) != 0 || info.st_uid != me || IsZombie(folder)) continue;
    const std::vector<std::string> names = ImageNames(folder);
    const bool named = std::any_of(names.begin(), names.end(), [&](const std::string& name) {
      return EqualIgnoringCase(name, imageName);
    });
    if (!named) continue;
    const std::optional<std::string> theirDrive = DriveCOfProcess(folder);
    if (!theirDrive || *theirDrive == driveC) found.push_back(static_cast<pid_t>(pid));
  }
  return found;
}

}  // namespace

bool StartProcess(const std::string& commandLine, int /*showMode*/, bool wait,
                  const PinnedFile* image, int* exitCode) {
  std::vector<std::string> arguments = SplitCommandLine(commandLine);
  if (arguments.empty() || arguments[0].empty()) return false;
  std::string program;
  try {
    program = posix::HostPath(arguments[0]);
  } catch (const OsError&) {
    return false;  // a drive this machine does not have: no such file
  }
  arguments[0] = program;
  MakeStartable(program);
  ProgramImage file;
  try {
    file = ImageOf(program, image);
  } catch (const OsError&) {
    return false;
  }
  pid_t pid = 0;
  if (Spawn(file.file, arguments, false, pid, false, HostFolderOf(program)) != 0) return false;
  if (wait) {
    const int status = WaitFor(pid);
    if (exitCode != nullptr) {
      *exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
  } else {
    ReapInBackground(pid, std::move(file.held));
  }
  return true;
}

bool StartElevated(WindowHandle /*owner*/, const std::string& program,
                   const std::string& parameters, const PinnedFile* image) {
  std::string file;
  try {
    file = posix::HostPath(program);
  } catch (const OsError&) {
    return false;
  }
  MakeStartable(file);
  if (!IsExecutableFile(file)) return false;
  // The parameters are read as the rest of a Windows command line, so that the program gets the
  // arguments it would get from the shell there.
  std::vector<std::string> arguments{file};
  if (!parameters.empty()) {
    const std::vector<std::string> split = SplitCommandLine("\"\" " + parameters);
    arguments.insert(arguments.end(), split.begin() + 1, split.end());
  }
  if (geteuid() != 0) {
    const std::string sudo = FindInPath("sudo");
    const std::string pkexec = FindInPath("pkexec");
    if (!sudo.empty() && SudoWithoutPassword(sudo)) {
      arguments.insert(arguments.begin(), {sudo, "-n", "--"});
    } else if (!pkexec.empty()) {
      arguments.insert(arguments.begin(), pkexec);
    } else {
      return false;  // no way to ask for the rights: as if the user had declined
    }
  }
  // The program's own name stays its first argument; what is executed is the pinned file.
  ProgramImage pinned = ImageOf(file, image);
  const bool direct = arguments[0] == file;
  if (direct) {
    arguments[0] = file;
  } else {
    *std::find(arguments.begin(), arguments.end(), file) = pinned.file;
  }
  pid_t pid = 0;
  const int error =
      Spawn(direct ? pinned.file : arguments[0], arguments, true, pid, false, HostFolderOf(file));
  if (error == ENOENT || error == EACCES || error == ENOEXEC || error == EPERM) return false;
  if (error != 0) throw OsError(std::string(std::strerror(error)) + " (" + program + ")");
  ReapInBackground(pid, std::move(pinned.held));
  return true;
}

void ForceStopProcesses(const std::string& imageName) {
  for (const pid_t pid : OwnProcessesNamed(imageName)) kill(pid, SIGKILL);
}

unsigned long CurrentProcessId() { return static_cast<unsigned long>(getpid()); }

void KillThisProcessHard() noexcept {
  ::kill(::getpid(), SIGKILL);
  ::_exit(128 + SIGKILL);
}

int RunningProcessCount(const std::string& imageName) {
  return static_cast<int>(OwnProcessesNamed(imageName).size());
}

namespace posix {

int RunHostProgram(const std::string& program, const std::vector<std::string>& arguments) {
  const std::string file = program.find('/') == std::string::npos ? FindInPath(program) : program;
  if (file.empty()) return -1;
  std::vector<std::string> argv = {file};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  pid_t pid = 0;
  if (Spawn(file, argv, false, pid, true) != 0) return -1;
  const int status = WaitFor(pid);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace posix
}  // namespace rz::platform
