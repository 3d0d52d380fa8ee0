// A till that loses power in the middle of an update. The real launcher applies a prepared
// version of 30 files and is killed hard right after its N-th change to a file, for every N
// until a visit runs to its end untouched; then it is started again as the next morning would
// start it. Whatever N was, the till then holds the old version whole or (only once committed)
// the new one whole, the backups hold the old version, and the launcher's path always holds a
// launcher.
//
// The points of one kind of cut can be shared out among runs of this program that go side by
// side (RZ_CRASH_SHARD="k/n": every n-th point from the k-th). Each run is a machine of its own:
// its own drive C, its own release server and the release database of the crash tests, which no
// other test changes.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/layout.h"
#include "core/settings_file.h"
#include "own_release_server.h"
#include "platform/files.h"
#include "platform/posix/host_path.h"
#include "platform/process.h"
#include "platform/registry.h"
#include "release_rows.h"
#include "support/recorded_call.h"
#include "support/release_signing.h"
#include "support/scratch_drive.h"
#include "support/skip.h"
#include "support/test_launcher.h"
#include "system/windows_integration.h"
#include "test_paths.h"

namespace rz {
namespace {

namespace fs = std::filesystem;

const platform::RegionalFormats kBrazil{",", "/", ":"};
const char* const kCrashVariable = "RIZUVIVA_CRASH_AFTER_FILE_CHANGES";
const std::string kNewFile = "PDV\\novo.txt";
const std::string kListingName = "ListaArquivosInstallPDV.txt";

std::string Environment(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

// The share of a kind of cut's points that this run takes: the points first, first + step, ...
struct Shard {
  unsigned long long first = 0;  // counted from 0
  unsigned long long step = 1;
};

// RZ_CRASH_SHARD="k/n" (1 <= k <= n) takes every n-th point from the k-th; without it, every
// point.
Shard ShardOfRun() {
  const std::string text = Environment("RZ_CRASH_SHARD");
  if (text.empty()) return {};
  unsigned long long k = 0;
  unsigned long long n = 0;
  char end = 0;
  if (std::sscanf(text.c_str(), "%llu/%llu%c", &k, &n, &end) != 2 || k < 1 || k > n) {
    throw std::invalid_argument("RZ_CRASH_SHARD is not k/n with 1 <= k <= n: " + text);
  }
  return {k - 1, n};
}

// The listing of the update, in the order of a real one: the launcher, programs, settings, an
// archive, the database archive, the script, a file that the installed version lacks, and data.
std::vector<std::string> ListingEntries() {
  std::vector<std::string> entries = {
      kLauncherFileName,     "PDV\\rizuviva.exe",  "PDV\\rizuviva_sync.exe",    "PDV\\config.ini",
      "PDV\\relatorios.zip", "PDV\\BD\\BANCO.ZIP", "Dependencias\\Script.fsql", kNewFile};
  for (int table = 1; entries.size() < 30; ++table) {
    entries.push_back("PDV\\dados\\tabela" + std::to_string(table) + ".dat");
  }
  return entries;
}

std::string Host(const std::string& windowsPath) { return platform::posix::HostPath(windowsPath); }

// A zip archive holding one file, made with the real 7-Zip.
std::string Zip(const std::string& name, const std::string& content, const fs::path& work) {
  const fs::path folder = work / ("zip-" + content);
  fs::remove_all(folder);
  fs::create_directories(folder);
  std::ofstream(folder / name, std::ios::binary) << content;
  const fs::path archive = work / ("zip-" + content + ".zip");
  fs::remove(archive);
  const std::string pack =
      "cd '" + folder.string() + "' && 7zz a -tzip '" + archive.string() + "' . >/dev/null";
  EXPECT_EQ(std::system(pack.c_str()), 0);
  return test::ReadBytes(test::OnDriveZ(archive.string()));
}

class UpdateCrash : public testing::Test {
 protected:
  // Hundreds of visits sync every step to the disk; on a memory file system a sync costs
  // nothing, and a killed process leaves the same files either way.
  static void SetUpTestSuite() {
    if (access("/dev/shm", W_OK) == 0) setenv("TMPDIR", "/dev/shm", 1);
  }

  void SetUp() override {
    if (Environment("RIZUVIVA_TEST_MARIADB_PORT").empty()) {
      RZ_SKIP() << "no release database: run through tools/test.sh (tools/services.sh)";
    }
    shard_ = ShardOfRun();
    const fs::path work = Host(drive_.Folder());
    fs::create_directories(work / "servidor");
    server_.emplace(work / "servidor", work);
    std::string database = Environment("RIZUVIVA_TEST_MARIADB_CRASH_DATABASE");
    if (database.empty()) database = Environment("RIZUVIVA_TEST_MARIADB_DATABASE");
    const std::pair<const char*, std::string> deployment[] = {
        {"RIZUVIVA_RELEASE_BASE_URL", server_->Url() + "/"},
        {"RIZUVIVA_CNPJ_LOOKUP_URL", server_->Url()},
        {"RIZUVIVA_RELEASE_DB_SERVER", "127.0.0.1:" + Environment("RIZUVIVA_TEST_MARIADB_PORT")},
        {"RIZUVIVA_RELEASE_DB_NAME", database},
        {"RIZUVIVA_RELEASE_DB_USER", Environment("RIZUVIVA_TEST_MARIADB_USER")},
        {"RIZUVIVA_RELEASE_DB_PASSWORD", Environment("RIZUVIVA_TEST_MARIADB_PASSWORD")},
        // No local database answers here: the script's step ends in its own error line.
        {"RIZUVIVA_LOCAL_DB_PASSWORD", "unused"},
        {"RIZUVIVA_WELCOME_PAUSE_MS", "0"},
        {"RIZUVIVA_RELEASE_PUBLIC_KEY", test::ReleasePublicKey()},
    };
    for (const auto& [name, value] : deployment) {
      setenv(name, value.c_str(), 1);
      set_.push_back(name);
    }
    // In one transaction: a run beside this one never finds the version missing.
    test::RunReleaseSql(
        {"start transaction", "delete from versoes where programa = 0",
         "delete from versoes_clientes where prog_id = 0",
         "insert into versoes (programa, versao, cancelado, quantidade_dia) values (0, "
         "2.5, false, 1000000)",
         "commit"});
    PrepareMachine();
    std::ofstream listing(work / "servidor" / kListingName, std::ios::binary);
    for (const std::string& entry : ListingEntries()) listing << entry << "\r\n";
  }

  void TearDown() override {
    server_.reset();
    for (const char* name : set_) unsetenv(name);
  }

  // The installed 2.4 with 2.5 prepared in the Update folder, kept aside as the template of
  // every run: old_ and new_ hold each version's bytes of every entry.
  void PrepareMachine() {
    drive_.CreateInstallRoot();
    const fs::path work = Host(drive_.Folder());
    for (const std::string& entry : ListingEntries()) {
      if (entry == kLauncherFileName) {
        old_[entry] = test::ReadBytes(test::OnDriveZ(RZ_LAUNCHER_BINARY));
        // Bytes after the end of the program change nothing of how it runs.
        new_[entry] = old_[entry] + "\n2,5\n";
      } else if (entry == "PDV\\relatorios.zip") {
        old_[entry] = Zip("relatorio.txt", "relatorio 2.4", work);
        new_[entry] = Zip("relatorio.txt", "relatorio 2.5", work);
      } else if (entry == "PDV\\BD\\BANCO.ZIP") {
        old_[entry] = Zip("datpdvnovo.FDB", "banco 2.4", work);
        new_[entry] = Zip("datpdvnovo.FDB", "banco 2.5", work);
      } else if (entry == kNewFile) {
        // Fetched from the release server, whose stand-in answers with the path it was asked.
        new_[entry] = "//Estavel/PDV/novo.txt";
      } else {
        old_[entry] = entry + " 2.4\r\n";
        new_[entry] = entry + " 2.5\r\n";
      }
      if (old_.count(entry)) test::WriteBytes(kInstallRoot + entry, old_[entry]);
      if (entry != kNewFile) {
        test::WriteBytes(kUpdateFolder + entry, new_[entry]);
        test::Vouch(kUpdateFolder + entry);
      } else {
        // The channel's kept manifest publishes what the server answers for it.
        test::WriteBytes(kInstallRoot + entry, new_[entry]);
        test::Vouch(kInstallRoot + entry);
        platform::RemoveFile(kInstallRoot + entry);
      }
    }
    // Windows starts any program file; here the launcher's two versions need their mode.
    for (const std::string& launcher :
         {kInstallRoot + kLauncherFileName, kUpdateFolder + kLauncherFileName}) {
      fs::permissions(Host(launcher), fs::perms::owner_all, fs::perm_options::add);
    }
    test::Vouch(kUpdateFolder + kLauncherFileName);
    test::WriteBytes(kSettingsFilePath, "[config]\r\ninstallType=2\r\nrelease=Estavel\r\n");
    SettingsFile settings(kSettingsFilePath, kBrazil);
    settings.WriteFloat(kConfigSection, kKeyVersaoGeral, 2.4);
    settings.WriteFloat(kConfigSection, kKeyVersaoGeralUp, 2.5);
    for (const char* program : {kDownloaderProgram, kManagementProgram}) {
      test::InstallRecorder(kInstallRoot + program);
      test::Vouch(kInstallRoot + program);
    }
    platform::MakeDirectories(kToolsFolder);
    fs::copy_file(RZ_TEST_FIXTURES_DIR "/7z-posix.sh", Host(kToolsFolder + "7z.exe"));
    test::Vouch(kToolsFolder + "7z.exe");
    test::WriteBytes(kToolsFolder + "7z.dll", "7-Zip");
    test::InstallRecorder(kToolsFolder + "SincroBase.exe");
    test::Vouch(kToolsFolder + "SincroBase.exe");
    platform::CreateMachineRegistryKey(kRunKey);
    platform::CreateMachineRegistryKey(kSystemPoliciesKey);
    template_ = work / "modelo";
    fs::copy(Host(kInstallRoot), template_, fs::copy_options::recursive);
  }

  void ResetMachine() {
    fs::remove_all(Host(kInstallRoot));
    fs::copy(template_, Host(kInstallRoot), fs::copy_options::recursive);
  }

  // Runs the launcher and waits for it and every launcher it restarts; the exit status of the
  // one started.
  static int Visit(const std::string& environment, const std::string& arguments) {
    const std::string command = "env " + environment + " '" +
                                Host(kInstallRoot + kLauncherFileName) + "' " + arguments +
                                " >/dev/null 2>&1";
    const int status = std::system(command.c_str());
    EXPECT_TRUE(
        test::Eventually([] { return platform::RunningProcessCount(kLauncherFileName) == 0; }));
    return status;
  }

  void CutAtEveryPoint(const std::string& cut);

  // Which launcher the launcher's path holds, compared whole without a copy of its megabytes in
  // memory: "2,4", "2,5", "(ausente)", or another file named by its size and a hash of its bytes.
  std::string LauncherHeld() const {
    const std::string path = kInstallRoot + kLauncherFileName;
    const std::string host = Host(path);
    std::error_code missing;
    const auto size = fs::file_size(host, missing);
    if (missing) return "(ausente)";
    for (const auto* version : {&old_, &new_}) {
      const std::string& bytes = version->at(kLauncherFileName);
      if (size == bytes.size() && SameBytes(host, bytes)) return version == &old_ ? "2,4" : "2,5";
    }
    return "(outro: " + std::to_string(size) + " bytes, hash " +
           std::to_string(std::hash<std::string>{}(test::ReadBytes(path))) + ")";
  }

  static bool SameBytes(const std::string& hostPath, const std::string& bytes) {
    std::ifstream in(hostPath, std::ios::binary);
    std::vector<char> piece(1 << 20);
    for (size_t at = 0; at < bytes.size();) {
      const size_t size = std::min(piece.size(), bytes.size() - at);
      if (!in.read(piece.data(), static_cast<std::streamsize>(size)) ||
          std::memcmp(piece.data(), bytes.data() + at, size) != 0) {
        return false;
      }
      at += size;
    }
    return in.peek() == std::ifstream::traits_type::eof();
  }

  static std::string Content(const std::string& entry) {
    const std::string path = kInstallRoot + entry;
    return platform::FileExists(path) ? test::ReadBytes(path) : "(ausente)";
  }

  // What the till holds after the second visit, whatever the point of the crash was.
  void ExpectOneVersionWhole(unsigned long long point) {
    SCOPED_TRACE("crash after file change " + std::to_string(point));
    SettingsFile settings(kSettingsFilePath, kBrazil);
    const double installed = settings.ReadFloat(kConfigSection, kKeyVersaoGeral, 0);
    ASSERT_TRUE(installed == 2.4 || installed == 2.5) << installed;
    const bool committed = installed == 2.5;
    EXPECT_EQ(settings.ReadFloat(kConfigSection, kKeyVersaoGeralUp, 0), installed)
        << testing::PrintToString(test::LogMessagesIn(kInstallRoot + kLogFileName));
    for (const std::string& entry : ListingEntries()) {
      if (entry == kLauncherFileName) {
        // The running launcher is never put back: either version is a whole launcher.
        const std::string launcher = LauncherHeld();
        EXPECT_TRUE(launcher == "2,4" || launcher == "2,5") << launcher;
        continue;
      }
      const std::string content = Content(entry);
      const std::map<std::string, std::string>& version = committed ? new_ : old_;
      const auto expected = version.find(entry);
      EXPECT_EQ(content, expected == version.end() ? "(ausente)" : expected->second) << entry;
      const std::string backup = kInstallRoot + "Backups\\2,4\\" + entry;
      if (committed && entry != kNewFile) {
        EXPECT_EQ(test::ReadBytes(backup), old_[entry]) << entry;
      }
      if (!committed && platform::FileExists(backup)) {
        EXPECT_EQ(test::ReadBytes(backup), old_[entry]) << entry;
      }
    }
    EXPECT_FALSE(platform::FileExists(kUpdateJournalPath));
  }

  test::ScratchDrive drive_;
  Shard shard_;
  std::optional<test::OwnReleaseServer> server_;
  std::vector<const char*> set_;
  std::map<std::string, std::string> old_;
  std::map<std::string, std::string> new_;
  fs::path template_;
};

// Cuts the update after each of its changes to a file in turn (with the cut's own variables
// before the crash point's), starts the launcher again and checks the till.
void UpdateCrash::CutAtEveryPoint(const std::string& cut) {
  unsigned long long point = 1 + shard_.first;
  int tried = 0;
  int interrupted = 0;
  for (;; point += shard_.step, ++tried) {
    ResetMachine();
    const int status = Visit(cut + kCrashVariable + "=" + std::to_string(point), "-cap");
    ASSERT_TRUE(WIFEXITED(status));
    const bool killed = WEXITSTATUS(status) == 128 + SIGKILL;
    if (!killed) break;
    const bool journalLeft = platform::FileExists(kUpdateJournalPath);
    // A whole launcher lies at its path, and the recovery leaves that one where it is.
    const std::string launcher = LauncherHeld();
    EXPECT_TRUE(launcher == "2,4" || launcher == "2,5") << point << ": " << launcher;
    Visit("", "");
    if (journalLeft) {
      EXPECT_EQ(LauncherHeld(), launcher) << point;
    }
    ExpectOneVersionWhole(point);
    if (journalLeft) {
      ++interrupted;
      const std::vector<std::string> log = test::LogMessagesIn(kInstallRoot + kLogFileName);
      const bool said = std::any_of(log.begin(), log.end(), [](const std::string& line) {
        return line.rfind("Atualização interrompida", 0) == 0;
      });
      EXPECT_TRUE(said) << "crash after file change " << point;
    }
    if (HasFailure()) break;
  }
  // The visit that ran to its end committed the new version.
  ExpectOneVersionWhole(point);
  SettingsFile settings(kSettingsFilePath, kBrazil);
  EXPECT_EQ(settings.ReadFloat(kConfigSection, kKeyVersaoGeral, 0), 2.5);
  RecordProperty("crash_points", tried);
  RecordProperty("interrupted_updates", interrupted);
  std::cout << "crash points tried: " << tried << " (every " << shard_.step << " from point "
            << 1 + shard_.first << "; the visit cut after change " << point
            << " ran to its end), of which " << interrupted << " left an update to take back\n";
}

TEST_F(UpdateCrash, EveryPointOfTheUpdateLeavesOneVersionWhole) { CutAtEveryPoint(""); }

// At each point the power goes: what the launcher wrote and never synced is lost as well.
TEST_F(UpdateCrash, EveryPointOfAPowerCutLeavesOneVersionWhole) {
  CutAtEveryPoint("RIZUVIVA_CRASH_POWER_CUT=1 ");
}

// A note of the journal cut in the middle of its line (the process dies half way through the
// append), then the visit that takes the update back cut short in its turn right after its first
// change: the third visit still finds one version whole. Every other point, to keep the time.
TEST_F(UpdateCrash, ATornNoteAndASecondCutLeaveOneVersionWhole) {
  for (unsigned long long point = 1 + 2 * shard_.first;; point += 2 * shard_.step) {
    ResetMachine();
    const std::string tear = "RIZUVIVA_CRASH_TEARS_APPENDS=1 ";
    const int status = Visit(tear + kCrashVariable + "=" + std::to_string(point), "-cap");
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) != 128 + SIGKILL) break;
    const bool journalLeft = platform::FileExists(kUpdateJournalPath);
    const std::string launcher = LauncherHeld();
    Visit(tear + kCrashVariable + "=1", "");
    Visit("", "");
    if (journalLeft) {
      EXPECT_EQ(LauncherHeld(), launcher) << point;
    }
    ExpectOneVersionWhole(point);
    if (HasFailure()) break;
  }
}

// The install root on a small file system of its own (tmpfs, in a mount namespace of this test
// process and the launchers it starts), unmounted when it goes.
class SmallDisk {
 public:
  explicit SmallDisk(const fs::path& folder) : folder_(folder) {
    if (unshare(CLONE_NEWNS) != 0 || mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr)) {
      return;
    }
    fs::create_directories(folder_);
    mounted_ = mount("tmpfs", folder_.c_str(), "tmpfs", 0, "size=512m") == 0;
  }
  ~SmallDisk() {
    if (mounted_) umount2(folder_.c_str(), MNT_DETACH);
  }
  bool Mounted() const { return mounted_; }

  unsigned long long Used() const {
    struct statvfs info {};
    statvfs(folder_.c_str(), &info);
    return static_cast<unsigned long long>(info.f_blocks - info.f_bfree) * info.f_frsize;
  }

  // Leaves room for this many more bytes.
  bool LeaveRoom(unsigned long long bytes) {
    const std::string options = "size=" + std::to_string(Used() + bytes);
    return mount("tmpfs", folder_.c_str(), "tmpfs", MS_REMOUNT, options.c_str()) == 0;
  }

 private:
  fs::path folder_;
  bool mounted_ = false;
};

// The disk fills up in the middle of the copy of a large new file: that replacement fails, the
// walk takes every file back, the prepared version is cancelled, and the log says why.
TEST_F(UpdateCrash, AFullDiskInTheMiddleOfACopyTakesTheUpdateBack) {
  const fs::path root = Host(kInstallRoot);
  fs::remove_all(root);
  SmallDisk disk(root);
  if (!disk.Mounted()) RZ_SKIP() << "no mount namespace for a small file system here";
  for (const auto& item : fs::directory_iterator(template_)) {
    fs::copy(item.path(), root / item.path().filename(), fs::copy_options::recursive);
  }
  // Room for the launcher's own replacements (its backup, the new file beside it, and the
  // running one that still holds its space) and the small files, not for the large one.
  const unsigned long long launcher = new_[kLauncherFileName].size();
  const std::string large = "PDV\\dados\\tabela9.dat";
  test::WriteBytes(kUpdateFolder + large, std::string(launcher + (8ull << 20), 'x'));
  test::Vouch(kUpdateFolder + large);
  ASSERT_TRUE(disk.LeaveRoom(3 * launcher + (4ull << 20)));

  ASSERT_TRUE(WIFEXITED(Visit("", "-cap")));

  const std::vector<std::string> log = test::LogMessagesIn(kInstallRoot + kLogFileName);
  const bool said = std::any_of(log.begin(), log.end(), [&](const std::string& line) {
    return line.rfind("Erro ao atualizar arquivo " + large, 0) == 0 &&
           line.find("No space left on device") != std::string::npos;
  });
  EXPECT_TRUE(said) << testing::PrintToString(log);
  for (const std::string& entry : ListingEntries()) {
    if (entry == kLauncherFileName) continue;
    const auto old = old_.find(entry);
    EXPECT_EQ(Content(entry), old == old_.end() ? "(ausente)" : old->second) << entry;
  }
  SettingsFile settings(kSettingsFilePath, kBrazil);
  EXPECT_EQ(settings.ReadFloat(kConfigSection, kKeyVersaoGeral, 0), 2.4);
  EXPECT_EQ(settings.ReadFloat(kConfigSection, kKeyVersaoGeralUp, 0), 2.4);
  EXPECT_FALSE(platform::FileExists(kUpdateJournalPath));
}

}  // namespace
}  // namespace rz
