// How fast an update applies: the update walk of a listing of 2,000 small files and one large
// file, every one installed and replaced from the Update folder with its backup, against a plain
// program that makes the same moves and copies. Each side runs in a child process of its own,
// on a fresh tree, so that its peak memory is its own. Run by tools/bench.sh.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "context/launcher.h"
#include "core/layout.h"
#include "platform/posix/host_path.h"
#include "support/scratch_drive.h"
#include "update/file_replacement.h"
#include "update/listing_walk.h"

namespace fs = std::filesystem;

namespace {

constexpr int kSmallFiles = 2000;

using Clock = std::chrono::steady_clock;

double Seconds(Clock::duration duration) { return std::chrono::duration<double>(duration).count(); }

// The work's own part, and the flush to the disk that follows it.
struct Phases {
  double work = -1;
  double flush = -1;
};

struct Measure {
  Phases seconds;
  long peakKiB = -1;
};

std::vector<std::string> Listing(bool withLarge) {
  std::vector<std::string> entries;
  for (int i = 0; i < kSmallFiles; ++i) {
    entries.push_back("PDV\\dados\\" + std::to_string(i / 100) + "\\arquivo" + std::to_string(i) +
                      ".dat");
  }
  if (withLarge) entries.push_back("SERVER\\grande.bin");
  return entries;
}

void WriteFile(const fs::path& path, size_t bytes, char fill) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary);
  const std::string chunk(std::min<size_t>(bytes, 1 << 20), fill);
  for (size_t left = bytes; left > 0;) {
    const size_t piece = std::min(left, chunk.size());
    out.write(chunk.data(), static_cast<std::streamsize>(piece));
    left -= piece;
  }
}

fs::path Host(const std::string& windowsPath) { return rz::platform::posix::HostPath(windowsPath); }

// The installed version 2.4 and the prepared 2.5 of every entry.
void PrepareTree(const std::vector<std::string>& listing, size_t largeBytes) {
  for (const std::string& entry : listing) {
    const size_t size = entry.find("grande") != std::string::npos ? largeBytes : 2048;
    WriteFile(Host(rz::kInstallRoot + entry), size, 'a');
    WriteFile(Host(rz::kUpdateFolder + entry), size, 'b');
  }
}

// The walk as an update makes it: its journal begun with the plan of the whole listing on the
// disk, every entry's backup noted. What follows it in a visit before the commit is noted, the
// flush of the new files and the end of the journal, is timed on its own.
Phases Walk(const std::vector<std::string>& listing) {
  rz::Launcher launcher(rz::kInstallRoot + rz::kLauncherFileName, {}, rz::DeploymentSettings(),
                        {",", "/", ":"});
  launcher.state.versaoGeral = 2.4;
  launcher.state.versaoGeralUp = 2.5;
  launcher.state.updateApplied = true;
  const auto start = Clock::now();
  launcher.updateJournal = rz::UpdateJournal::Begin(rz::kUpdateJournalPath, 2.4, 2.5,
                                                    rz::BackupFolder(2.4, launcher.formats));
  launcher.updateJournal->NotePlan(listing, {});
  rz::ProcessarLista(launcher, std::vector<rz::ListingEntry>(listing.begin(), listing.end()),
                     "Estavel/", false, false);
  const auto walked = Clock::now();
  rz::EndJournal(launcher);
  return {Seconds(walked - start), Seconds(Clock::now() - walked)};
}

// The same work without the launcher: the installed file into the backup folder, the new one
// copied in; then everything put on the disk, as an update must before it says done.
Phases Baseline(const std::vector<std::string>& listing) {
  const auto start = Clock::now();
  for (const std::string& entry : listing) {
    const fs::path installed = Host(rz::kInstallRoot + entry);
    const fs::path backup = Host(rz::kBackupsFolder + "2,4\\" + entry);
    fs::create_directories(backup.parent_path());
    fs::rename(installed, backup);
    fs::copy_file(Host(rz::kUpdateFolder + entry), installed);
  }
  const auto moved = Clock::now();
  sync();
  return {Seconds(moved - start), Seconds(Clock::now() - moved)};
}

// Runs one side in a child on a fresh scratch drive; the child's own time (sent back through a
// pipe) and peak memory.
template <typename Work>
Measure InChild(const std::vector<std::string>& listing, size_t largeBytes, Work work) {
  int channel[2];
  if (pipe(channel) != 0) return {};
  const pid_t child = fork();
  if (child == 0) {
    close(channel[0]);
    Phases seconds;
    {
      rz::test::ScratchDrive drive;
      drive.CreateInstallRoot();
      PrepareTree(listing, largeBytes);
      sync();
      seconds = work(listing);
    }
    if (write(channel[1], &seconds, sizeof seconds) != sizeof seconds) _exit(1);
    _exit(0);
  }
  close(channel[1]);
  Measure measure;
  if (read(channel[0], &measure.seconds, sizeof measure.seconds) != sizeof measure.seconds) {
    measure.seconds = {};
  }
  close(channel[0]);
  int status = 0;
  rusage usage{};
  wait4(child, &status, 0, &usage);
  measure.peakKiB = usage.ru_maxrss;
  return measure;
}

}  // namespace

int main(int argc, char** argv) {
  const size_t largeMiB = argc > 1 ? std::stoul(argv[1]) : 200;
  const auto listing = Listing(true);
  std::printf("update walk of %d small files and one file of %zu MB\n", kSmallFiles, largeMiB);
  const Measure walk = InChild(listing, largeMiB << 20, Walk);
  const Measure baseline = InChild(listing, largeMiB << 20, Baseline);
  const Measure smallWalk = InChild(listing, 20 << 20, Walk);
  const auto line = [](const char* what, double seconds, long peakKiB) {
    std::printf("%-40s %7.2f s   peak memory %6.1f MB\n", what, seconds, peakKiB / 1024.0);
  };
  line("launcher (journal and ProcessarLista)", walk.seconds.work, walk.peakKiB);
  line("plain moves and copies", baseline.seconds.work, baseline.peakKiB);
  line("launcher, then its flush and journal end", walk.seconds.work + walk.seconds.flush,
       walk.peakKiB);
  line("plain, then put on the disk", baseline.seconds.work + baseline.seconds.flush,
       baseline.peakKiB);
  line("launcher, large file of 20 MB", smallWalk.seconds.work, smallWalk.peakKiB);
  std::printf("time launcher/baseline: %.2f (goal: 1.5 or less)\n",
              walk.seconds.work / baseline.seconds.work);
  std::printf(
      "time launcher/baseline, both put on the disk: %.2f\n",
      (walk.seconds.work + walk.seconds.flush) / (baseline.seconds.work + baseline.seconds.flush));
  return 0;
}
