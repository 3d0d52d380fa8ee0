/*
 * Finds the desktop folder and writes and reads shortcut files as desktop entries. Paths come in
 * and go out as Windows paths; host paths are used for the file system and inside the entry.
 * Writing turns each path into a host path, quotes the program for the Exec line and then escapes
 * the value; reading undoes these steps in reverse order. The two directions must be changed
 * together, or a shortcut no longer reads back as it was written.
 */
#include "platform/shell.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/environment.h"
#include "platform/files.h"
#include "platform/os_error.h"
#include "platform/posix/host_path.h"
#include "platform/posix/unique_fd.h"
#include "platform/text_file.h"

extern char** environ;

namespace rz::platform {
namespace {

using posix::UniqueFd;

constexpr const char* kExtension = ".desktop";
constexpr const char* kGroup = "[Desktop Entry]";

// The first line that `xdg-user-dir DESKTOP` prints; empty when the program is missing or fails.
std::string AskXdgUserDir() {
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) return {};
  UniqueFd readEnd(ends[0]);
  UniqueFd writeEnd(ends[1]);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The copy on standard output has no close-on-exec flag, so it survives the exec. It must be
  // made before the next action, which closes the pipe's own descriptors.
  posix_spawn_file_actions_adddup2(&actions, writeEnd.get(), STDOUT_FILENO);
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  char program[] = "xdg-user-dir";
  char folder[] = "DESKTOP";
  char* argv[] = {program, folder, nullptr};
  pid_t pid = 0;
  const int error = posix_spawnp(&pid, program, &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent has to give up its write end before reading: while any copy stays open, read never
  // reports the end of the output and the loop below would hang.
  writeEnd.Reset();
  if (error != 0) return {};
  std::string output;
  char buffer[4096];
  for (;;) {
    const ssize_t got = read(readEnd.get(), buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    output.append(buffer, static_cast<size_t>(got));
  }
  // Waiting also reaps the child, so none is left as a zombie; a signal that interrupts the wait
  // just repeats it.
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return {};
  // Without a line feed, find gives npos and the whole output is taken.
  return output.substr(0, output.find('\n'));
}

// Escapes of a desktop entry's string values.
std::string EscapeValue(const std::string& text) {
  std::string escaped;
  for (const char c : text) {
    // A raw line feed or carriage return would end the line for SplitLines, and the rest of the
    // value would be lost on reading.
    switch (c) {
      case '\\':
        escaped += "\\\\";
        break;
      case '\n':
        escaped += "\\n";
        break;
      case '\r':
        escaped += "\\r";
        break;
      case '\t':
        escaped += "\\t";
        break;
      default:
        escaped.push_back(c);
    }
  }
  // Only a blank at the very start needs escaping, since readers of desktop entries may skip
  // blanks after the equals sign: " a b" becomes "\sa b".
  if (!escaped.empty() && escaped.front() == ' ') escaped.replace(0, 1, "\\s");
  return escaped;
}

// Reverses EscapeValue in one pass from the left, so the two characters of "\\" are used up
// together and a following "n" stays a letter. An unknown escape loses its backslash; a lone
// backslash at the end is kept.
std::string UnescapeValue(const std::string& text) {
  std::string plain;
  for (size_t at = 0; at < text.size(); ++at) {
    if (text[at] != '\\' || at + 1 == text.size()) {
      plain.push_back(text[at]);
      continue;
    }
    switch (text[++at]) {
      case 's':
        plain.push_back(' ');
        break;
      case 'n':
        plain.push_back('\n');
        break;
      case 'r':
        plain.push_back('\r');
        break;
      case 't':
        plain.push_back('\t');
        break;
      default:
        plain.push_back(text[at]);
    }
  }
  return plain;
}

// The program of an Exec line as one quoted argument, so that blanks and the characters a
// launcher of desktop entries would expand stay part of the path.
std::string QuoteExecArgument(const std::string& argument) {
  // Example: /opt/a b/5%$x becomes "/opt/a b/5%%\$x", with the quotes as part of the result.
  std::string quoted = "\"";
  for (const char c : argument) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted.push_back('\\');
    if (c == '%') quoted.push_back('%');
    quoted.push_back(c);
  }
  return quoted + "\"";
}

// Takes the first argument of an Exec value, already unescaped by UnescapeValue. Quotes are
// dropped wherever they stand, a backslash counts as an escape only inside them, and the first
// blank outside them ends the argument. A single percent sign is kept as it is.
std::string UnquoteExecArgument(const std::string& exec) {
  std::string argument;
  bool quoted = false;
  for (size_t at = 0; at < exec.size(); ++at) {
    const char c = exec[at];
    if (c == '"') {
      quoted = !quoted;
    } else if (c == '\\' && quoted && at + 1 < exec.size()) {
      argument.push_back(exec[++at]);
    } else if (c == '%' && at + 1 < exec.size() && exec[at + 1] == '%') {
      argument.push_back(exec[++at]);
    } else if (c == ' ' && !quoted) {
      break;
    } else {
      argument.push_back(c);
    }
  }
  return argument;
}

// A shortcut holds host paths, so that the desktop can follow it; a path on a drive this machine
// does not map is kept as written. A folder keeps its trailing separator.
std::string ToHost(const std::string& windowsPath) {
  if (windowsPath.empty()) return windowsPath;
  try {
    std::string host = posix::HostPath(windowsPath);
    const char last = windowsPath.back();
    // The separator is added only when the converted path lacks one, so it is never doubled.
    if ((last == '\\' || last == '/') && host.back() != '/') host.push_back('/');
    return host;
  } catch (const OsError&) {
    return windowsPath;
  }
}

// Only an absolute host path is converted. A Windows path that ToHost kept as written does not
// start with a slash and comes back unchanged.
std::string FromHost(const std::string& path) {
  return !path.empty() && path.front() == '/' ? posix::WindowsPathOf(path) : path;
}

// Without a separator, npos + 1 wraps to 0 and the whole path is the name. "C:\x\PDV.desktop"
// gives "PDV", while a file called just ".desktop" keeps its name.
std::string ShortcutName(const std::string& path) {
  std::string name = path.substr(path.find_last_of("\\/") + 1);
  const std::string extension = kExtension;
  if (name.size() > extension.size() && name.ends_with(extension)) {
    name.resize(name.size() - extension.size());
  }
  return name;
}

// A write may take only part of the bytes, so it continues from where the last one stopped. A
// result of zero counts as failure, which keeps the loop from spinning without progress.
bool WriteAll(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t written = write(fd, bytes.data() + done, bytes.size() - done);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    done += static_cast<size_t>(written);
  }
  return true;
}

}  // namespace

std::string DesktopFolder() {
  std::string folder = EnvironmentValue("XDG_DESKTOP_DIR").value_or("");
  // A relative folder is treated like a missing one at each stage, because it would depend on the
  // current folder.
  if (folder.empty() || folder.front() != '/') folder = AskXdgUserDir();
  if (folder.empty() || folder.front() != '/') {
    const std::string home = EnvironmentValue("HOME").value_or("");
    if (home.empty() || home.front() != '/') return {};
    folder = home + "/Desktop";
  }
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return posix::WindowsPathOf(folder);
}

std::string ShortcutFileName(const std::string& name) { return name + kExtension; }

bool WriteShortcut(const std::string& path, const ShortcutFields& fields) {
  std::string host;
  try {
    host = posix::HostPath(path);
  } catch (const OsError&) {
    return false;
  }
  // Quoting comes before escaping, so the backslashes that quoting adds are doubled too: a dollar
  // sign in the target is stored as "\\$".
  const std::string entry = std::string(kGroup) + "\n" +
                            "Type=Application\n"
                            "Name=" +
                            EscapeValue(ShortcutName(path)) + "\n" +
                            "Comment=" + EscapeValue(fields.description) + "\n" +
                            "Exec=" + EscapeValue(QuoteExecArgument(ToHost(fields.target))) + "\n" +
                            "Path=" + EscapeValue(ToHost(fields.workingFolder)) + "\n";
  // O_EXCL: a shortcut already there is never replaced, and two writers cannot both win.
  UniqueFd file(open(host.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0755));
  if (!file) return false;
  // Release hands the descriptor to this explicit close, so that a late write error is noticed and
  // the destructor does not close it a second time. If WriteAll fails, the descriptor stays with
  // file.
  if (!WriteAll(file.get(), entry) || close(file.Release()) != 0) {
    // The exclusive open above proved that this call created the file, so removing the incomplete
    // one cannot delete an earlier shortcut.
    unlink(host.c_str());
    return false;
  }
  return true;
}

// Keys must match exactly, with no blanks before the equals sign. A missing key leaves its field
// empty, and the last of several equal keys wins.
ShortcutFields ReadShortcut(const std::string& path) {
  ShortcutFields fields;
  bool inGroup = false;
  for (const std::string& line : SplitLines(ReadFileBytes(path))) {
    if (!line.empty() && line.front() == '[') {
      // Any other group header switches reading off again, so a Path or Exec key of another group
      // is ignored.
      inGroup = line == kGroup;
      continue;
    }
    const size_t equals = line.find('=');
    if (!inGroup || equals == std::string::npos) continue;
    const std::string key = line.substr(0, equals);
    const std::string value = UnescapeValue(line.substr(equals + 1));
    if (key == "Comment") fields.description = value;
    if (key == "Exec") fields.target = FromHost(UnquoteExecArgument(value));
    if (key == "Path") fields.workingFolder = FromHost(value);
  }
  return fields;
}

}  // namespace rz::platform
