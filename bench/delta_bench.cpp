// What patches and resumed downloads save a shop on a weak line. Run by tools/bench.sh:
//   bytes NAME OLD NEW [NAME OLD NEW ...]  the bytes an update sends: every file of folder NEW
//       that differs from folder OLD's, fetched whole against the patches the release desk
//       makes (its own MakePatches; a file without a patch worth having counts whole there too)
//   line SERVER_URL SERVED_FOLDER OLD NEW  the time to bring file NEW onto a till that has OLD
//       over a 2 Mbit/s line that cuts the first transfer halfway: a whole fetch that starts over
//       (the launcher before resuming), a resumed whole fetch, and the patch
//   memory MIB  the peak memory of applying the patch of a MIB-megabyte file with a few changes
//   apply BASE PATCH OUT SIZE  (the child that memory measures)
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "context/launcher.h"
#include "core/layout.h"
#include "core/release_manifest.h"
#include "cutting_relay.h"
#include "desk/patches.h"
#include "desk/release_folder.h"
#include "platform/binary_patch.h"
#include "platform/crypto.h"
#include "platform/files.h"
#include "platform/posix/host_path.h"
#include "support/release_signing.h"
#include "support/scratch_drive.h"
#include "support/test_launcher.h"
#include "update/downloads.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::duration duration) { return std::chrono::duration<double>(duration).count(); }

std::string Named(const fs::path& path) {
  return rz::platform::posix::WindowsPathOf(fs::absolute(path).string());
}

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteAll(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

// The changed files of new against old, whole and as the desk's patches.
int Bytes(int argc, char** argv) {
  unsigned long long allWhole = 0;
  unsigned long long allSent = 0;
  const fs::path work = fs::temp_directory_path() / "rz_delta_bench";
  for (int i = 2; i + 2 < argc; i += 3) {
    const std::string name = argv[i];
    fs::remove_all(work);
    const fs::path kept = work / "versoes" / "Estavel" / "1.0";
    const fs::path channel = work / "Estavel";
    fs::create_directories(kept);
    fs::copy(argv[i + 1], kept, fs::copy_options::recursive);
    fs::copy(argv[i + 2], channel, fs::copy_options::recursive);
    const auto started = Clock::now();
    rz::desk::MakePatches(channel, work / "versoes" / "Estavel", [](const std::string&) {});
    const double making = Seconds(Clock::now() - started);
    unsigned long long whole = 0;
    unsigned long long sent = 0;
    size_t changed = 0;
    size_t patched = 0;
    for (const rz::desk::FolderFile& file : rz::desk::ReleaseFolderFiles(channel, false)) {
      if (rz::PatchedPath(file.relativePath)) continue;
      std::string host = file.relativePath;
      std::replace(host.begin(), host.end(), '\\', '/');
      const std::string bytes = ReadAll(file.hostPath);
      if (fs::exists(kept / host) && ReadAll(kept / host) == bytes) continue;
      ++changed;
      whole += bytes.size();
      if (!fs::exists(kept / host)) {
        sent += bytes.size();
        continue;
      }
      std::string patch =
          rz::PatchPath(rz::platform::Sha256(ReadAll(kept / host)), file.relativePath);
      std::replace(patch.begin(), patch.end(), '\\', '/');
      if (fs::exists(channel / patch)) {
        ++patched;
        sent += fs::file_size(channel / patch);
      } else {
        sent += bytes.size();
      }
    }
    std::printf(
        "%-34s %3zu changed files, %3zu by patch: %11llu bytes whole, %9llu sent (%5.1f%%), "
        "patches made in %.1f s\n",
        name.c_str(), changed, patched, whole, sent, whole ? 100.0 * sent / whole : 0.0, making);
    allWhole += whole;
    allSent += sent;
  }
  std::printf("%-34s %60llu bytes whole, %9llu sent (%5.1f%%; goal 15%% or less)\n", "all",
              allWhole, allSent, allWhole ? 100.0 * allSent / allWhole : 0.0);
  fs::remove_all(work);
  return 0;
}

// The time to bring new onto a till over a 2 Mbit/s line that cuts the first transfer halfway.
int Line(char** argv) {
  const std::string server = argv[2];
  const fs::path served = argv[3];
  const std::string oldBytes = ReadAll(argv[4]);
  const std::string newBytes = ReadAll(argv[5]);
  const int port = std::stoi(server.substr(server.rfind(':') + 1));
  constexpr std::size_t kLine = 2000000 / 8;  // 2 Mbit/s
  const std::string relative = "bancada\\app.exe";
  const std::string patch = rz::PatchPath(rz::platform::Sha256(oldBytes), relative);
  std::string hostPatch = patch;
  std::replace(hostPatch.begin(), hostPatch.end(), '\\', '/');
  WriteAll(served / "Estavel" / "bancada" / "app.exe", newBytes);
  WriteAll(served / "base.exe", oldBytes);
  fs::create_directories((served / "Estavel" / hostPatch).parent_path());
  rz::platform::MakePatch(Named(served / "base.exe"), Named(served / "Estavel/bancada/app.exe"),
                          Named(served / "Estavel" / hostPatch), 19);

  rz::test::ScratchDrive drive;
  drive.CreateInstallRoot();
  rz::test::VouchIn(Named(served / "Estavel/bancada/app.exe"), rz::KeptManifestFolder("Estavel"),
                    "Estavel", relative);
  rz::test::VouchIn(Named(served / "Estavel" / hostPatch), rz::KeptManifestFolder("Estavel"),
                    "Estavel", patch);
  struct Way {
    const char* name;
    bool resumes;
    bool installed;
  } ways[] = {{"whole, starting over", false, true},
              {"whole, resumed", true, false},
              {"patch", true, true}};
  double first = 0;
  for (const Way& way : ways) {
    rz::test::CuttingRelay relay(
        "127.0.0.1", port, rz::test::CuttingRelay::StreamCut{newBytes.size() / 2, kLine, 0, 1});
    rz::DeploymentSettings deployment = rz::test::TestDeployment();
    deployment.releaseBaseUrl = "http://127.0.0.1:" + std::to_string(relay.Port()) + "/";
    rz::Launcher launcher(drive.Folder() + rz::kLauncherFileName, {}, deployment, {",", "/", ":"});
    const std::string target = rz::kInstallRoot + relative;
    if (way.installed) {
      rz::test::WriteBytes(target, oldBytes);
    } else if (rz::platform::FileExists(target)) {
      rz::platform::RemoveFile(target);
    }
    const auto started = Clock::now();
    int attempts = 0;
    std::string errorText = "-";
    while (!errorText.empty() && attempts < 5) {
      ++attempts;
      if (way.resumes) {
        rz::BaixarArquivo(launcher, relative, "Estavel/", errorText);
      } else {
        rz::BaixarArquivoPara(launcher, "Estavel/bancada/app.exe", target, errorText);
      }
    }
    const double seconds = Seconds(Clock::now() - started);
    const bool right = rz::test::ReadBytes(target) == newBytes;
    if (first == 0) first = seconds;
    std::printf("%-22s %7.2f s, %d attempt(s), %9llu bytes on the line, %s; %5.1f times faster\n",
                way.name, seconds, attempts, static_cast<unsigned long long>(relay.BodyBytes()),
                right ? "the published file" : "WRONG FILE", first / seconds);
  }
  std::printf("goal: the update 3 times faster than the whole fetch that starts over\n");
  return 0;
}

long StatusKiB(const char* key) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(key, 0) == 0) return std::stol(line.substr(std::string(key).size()));
  }
  return -1;
}

// The child of Memory: applies one patch and says what it held.
int Apply(char** argv) {
  std::atomic<bool> done{false};
  std::atomic<long> anonymous{0};
  std::thread sampler([&] {
    while (!done) {
      anonymous = std::max(anonymous.load(), StatusKiB("RssAnon:"));
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  });
  const auto started = Clock::now();
  rz::platform::ApplyPatch(argv[2], argv[3], argv[4], std::stoull(argv[5]));
  const double seconds = Seconds(Clock::now() - started);
  done = true;
  sampler.join();
  std::printf("%.2f %ld %ld\n", seconds, StatusKiB("VmHWM:"), anonymous.load());
  return 0;
}

int Memory(char** argv) {
  const size_t mib = std::stoul(argv[2]);
  rz::test::ScratchDrive drive;
  const fs::path folder = rz::platform::posix::HostPath(drive.Folder());
  // The walk benchmark's large file is plain bytes; here pseudo-random ones, which no
  // compressor shrinks, with 100 changes of 4 KB spread over it.
  std::string bytes(mib << 20, '\0');
  std::uint64_t state = 88172645463325252ull;
  for (size_t i = 0; i + 8 <= bytes.size(); i += 8) {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    std::memcpy(&bytes[i], &state, 8);
  }
  WriteAll(folder / "base", bytes);
  for (int change = 0; change < 100; ++change) {
    std::fill_n(bytes.begin() + static_cast<long>(bytes.size() / 100 * change), 4096, 'n');
  }
  WriteAll(folder / "nova", bytes);
  const unsigned long long size = bytes.size();
  bytes.clear();
  bytes.shrink_to_fit();
  auto started = Clock::now();
  rz::platform::MakePatch(Named(folder / "base"), Named(folder / "nova"),
                          Named(folder / "correcao"), size <= (32ull << 20) ? 19 : 12);
  std::printf("patch of %zu MB with 100 changes of 4 KB: %llu bytes, made in %.1f s\n", mib,
              static_cast<unsigned long long>(fs::file_size(folder / "correcao")),
              Seconds(Clock::now() - started));

  const std::string self = fs::read_symlink("/proc/self/exe").string();
  const std::string figures = (folder / "figures").string();
  const std::string sizeText = std::to_string(size);
  const std::string base = Named(folder / "base");
  const std::string patch = Named(folder / "correcao");
  const std::string out = Named(folder / "resultado");
  const char* args[] = {self.c_str(), "apply",          base.c_str(), patch.c_str(),
                        out.c_str(),  sizeText.c_str(), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, figures.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  pid_t pid = 0;
  if (posix_spawn(&pid, args[0], &actions, nullptr, const_cast<char**>(args), environ) != 0) {
    return 1;
  }
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  waitpid(pid, &status, 0);
  double seconds = -1;
  long peak = -1;
  long anonymous = -1;
  if (std::FILE* file = std::fopen(figures.c_str(), "r")) {
    if (std::fscanf(file, "%lf %ld %ld", &seconds, &peak, &anonymous) != 3) seconds = -1;
    std::fclose(file);
  }
  const bool right = ReadAll(folder / "resultado") == ReadAll(folder / "nova");
  std::printf(
      "applied in %.2f s (%s): peak resident %.1f MB, of it the process's own memory "
      "(not the mapped files' pages) at most %.1f MB\n",
      seconds, right ? "the new file" : "WRONG FILE", peak / 1024.0, anonymous / 1024.0);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string what = argc > 1 ? argv[1] : "";
  if (what == "bytes" && argc >= 5) return Bytes(argc, argv);
  if (what == "line" && argc == 6) return Line(argv);
  if (what == "memory" && argc == 3) return Memory(argv);
  if (what == "apply" && argc == 6) return Apply(argv);
  std::fprintf(stderr,
               "usage: %s bytes NAME OLD NEW [...] | line SERVER_URL SERVED OLD NEW | memory MIB\n",
               argv[0]);
  return 2;
}
