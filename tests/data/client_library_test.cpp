// A client library that is nowhere to be found is a failure that says so, on both platforms;
// under Wine, where none lies beside this program or in the system folder, both connections
// fail that way. One that lies beside the launcher runs only when its release vouches for it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>

#include "context/launcher.h"
#include "core/layout.h"
#include "core/path_text.h"
#include "data/client_library.h"
#include "data/local_database.h"
#include "data/release_database.h"
#include "platform/files.h"
#include "platform/os_error.h"
#include "platform/program.h"
#include "support/release_signing.h"
#include "support/scratch_drive.h"
#include "support/test_launcher.h"
#include "system/client_libraries.h"
#include "system/integrity_check.h"
#include "test_paths.h"

#ifdef _WIN32
#include <windows.h>

#include "platform/environment.h"
#include "platform/win32/wide.h"
#endif

namespace rz {
namespace {

TEST(ClientLibrary, MissingLibraryNamesEveryPlaceTried) {
  try {
    data::LoadClientLibrary("rz_no_such_client.dll", "librz_no_such_client.so.1");
    FAIL() << "a library that does not exist was loaded";
  } catch (const platform::OsError& error) {
    const std::string message = error.what();
    EXPECT_NE(message.find("Client library rz_no_such_client.dll missing"), std::string::npos)
        << message;
    EXPECT_NE(message.find(platform::ProgramFolder() + "rz_no_such_client.dll"), std::string::npos)
        << message;
#ifdef _WIN32
    EXPECT_NE(message.find("; rz_no_such_client.dll: "), std::string::npos) << message;
#else
    EXPECT_NE(message.find("; librz_no_such_client.so.1: "), std::string::npos) << message;
#endif
  }
}

#ifdef _WIN32
// A library of the client's name in the current folder or on PATH is never loaded: only the
// program's folder and the system folder count.
TEST(ClientLibrary, TheCurrentFolderAndPathAreNotSearched) {
  wchar_t temporary[MAX_PATH] = {};
  ASSERT_NE(GetTempPathW(MAX_PATH, temporary), 0u);
  const std::wstring folder =
      std::wstring(temporary) + L"rz-planted-" + std::to_wstring(GetCurrentProcessId());
  CreateDirectoryW(folder.c_str(), nullptr);
  const std::wstring planted = folder + L"\\rz_planted_client.dll";
  ASSERT_TRUE(CopyFileW(
      (platform::win32::Wide(platform::ProgramFolder()) + L"rz_planted_library.dll").c_str(),
      planted.c_str(), FALSE));
  wchar_t previous[MAX_PATH] = {};
  GetCurrentDirectoryW(MAX_PATH, previous);
  ASSERT_TRUE(SetCurrentDirectoryW(folder.c_str()));
  const std::string path = platform::EnvironmentValue("PATH").value_or("");
  SetEnvironmentVariableW(L"PATH", (folder + L";" + platform::win32::Wide(path)).c_str());

  // The same file by its path loads: it is a good library, refused only for where it lies.
  EXPECT_NO_THROW(platform::DynamicLibrary::LoadFirst({platform::win32::Narrow(planted)}));
  EXPECT_THROW(data::LoadClientLibrary("rz_planted_client.dll", "unused"), platform::OsError);

  SetEnvironmentVariableW(L"PATH", platform::win32::Wide(path).c_str());
  SetCurrentDirectoryW(previous);
  DeleteFileW(planted.c_str());
  RemoveDirectoryW(folder.c_str());
}

TEST(ClientLibrary, WithoutFbclientTheLocalConnectionCannotOpen) {
  LocalConnection connection(LocalProfile{"", kServerDatabasePath, "SYSDBA", Secret("x")});
  try {
    connection.Open();
    FAIL() << "opened without a client library";
  } catch (const platform::OsError& error) {
    EXPECT_NE(std::string(error.what()).find("Client library fbclient.dll missing"),
              std::string::npos)
        << error.what();
  }
  EXPECT_FALSE(connection.Connected());
}

TEST(ClientLibrary, WithoutLibmysqlTheReleaseConnectionCannotConnect) {
  ReleaseConnection webConn(ReleaseConnectionSettings{"127.0.0.1:1", "rz", "rz", Secret("x")});
  try {
    webConn.Connect();
    FAIL() << "connected without a client library";
  } catch (const platform::OsError& error) {
    EXPECT_NE(std::string(error.what()).find("Client library libmysql.dll missing"),
              std::string::npos)
        << error.what();
  }
  EXPECT_FALSE(webConn.Connected());
}
#endif

// The two libraries of the tests that say, in the marker file, that they were loaded.
std::string MarkingLibrary(const std::string& mark) {
  std::string path = std::string(RZ_MARKING_LIBRARIES) + "/rz_marking_" + mark + ".dll";
  for (char& c : path) {
    if (c == '/') c = '\\';
  }
  return "Z:" + path;
}

// Points the marking libraries at a marker file of the test's own.
class LibraryMarker {
 public:
  explicit LibraryMarker(const test::ScratchDrive& drive) : path_(drive.Folder() + "marca.txt") {
    Set(platform::NativePath(path_));
  }
  ~LibraryMarker() { Set(""); }
  LibraryMarker(const LibraryMarker&) = delete;
  LibraryMarker& operator=(const LibraryMarker&) = delete;

  // What ran: "" when no marking library was loaded.
  std::string Marks() const {
    return platform::FileExists(path_) ? test::ReadBytes(path_) : std::string();
  }

 private:
  static void Set(const std::string& value) {
#ifdef _WIN32
    _putenv_s("RZ_LIBRARY_MARKER", value.c_str());
#else
    if (value.empty()) {
      unsetenv("RZ_LIBRARY_MARKER");
    } else {
      setenv("RZ_LIBRARY_MARKER", value.c_str(), 1);
    }
#endif
  }
  std::string path_;
};

// A client library beside the launcher runs inside it (and inside every elevated visit): only one
// that the signed manifest of "Essenciais" vouches for is loaded. One that is not vouched for runs
// no code, is said and is removed; the connection then fails or falls back to the system's copy.
TEST(ClientLibraryCheck, OnlyAVouchedLibraryBesideTheProgramRuns) {
  const struct {
    const char* name;
    std::function<void(Launcher&, const std::string& planted)> vouch;
    std::string refusal;  // empty: the library is loaded
  } cases[] = {
      {"no manifest", [](Launcher&, const std::string&) {}, "nenhum manifesto publicado"},
      {"vouched for beside the program",
       [](Launcher& launcher, const std::string& planted) {
         test::VouchIn(planted, ManifestoEssenciaisAoLado(launcher), "Essenciais",
                       FileNameOf(planted));
       },
       ""},
      {"vouched for in the install root",
       [](Launcher&, const std::string& planted) {
         test::VouchIn(planted, KeptManifestFolder("Essenciais"), "Essenciais",
                       FileNameOf(planted));
       },
       ""},
      {"vouched for, then changed",
       [](Launcher& launcher, const std::string& planted) {
         test::VouchIn(planted, ManifestoEssenciaisAoLado(launcher), "Essenciais",
                       FileNameOf(planted));
         std::string bytes = test::ReadBytes(planted);
         bytes[bytes.size() / 2] = static_cast<char>(bytes[bytes.size() / 2] ^ 1);
         test::WriteBytes(planted, bytes);
       },
       "SHA-256 difere do publicado"},
      {"another folder's manifest in its place",
       [](Launcher& launcher, const std::string& planted) {
         test::VouchIn(planted, ManifestoEssenciaisAoLado(launcher), "Ferramentas",
                       FileNameOf(planted));
       },
       "é da pasta Ferramentas"},
  };
  for (const auto& c : cases) {
    for (const std::string name : {"fbclient.dll", "libmysql.dll"}) {
      test::ScratchDrive drive;
      drive.CreateInstallRoot();
      const LibraryMarker marker(drive);
      DeploymentSettings deployment = test::TestDeployment();
      deployment.releaseDbServer = "127.0.0.1:9";
      Launcher launcher(drive.Folder() + kLauncherFileName, {}, deployment, {",", "/", ":"});
      const std::string planted = launcher.ProgramFolder() + name;
      platform::CopyFileTo(MarkingLibrary("a"), planted, false);
      c.vouch(launcher, planted);
      ProtegerBibliotecasCliente(launcher);

      // Neither is a real client: a loaded one lacks the client's functions, and nothing answers
      // on the release database's port.
      if (name == "fbclient.dll") {
        EXPECT_ANY_THROW(launcher.fbconn.Open()) << c.name;
      } else {
        EXPECT_ANY_THROW(launcher.webConn.Connect()) << c.name;
      }
      const std::string what = std::string(c.name) + ", " + name;
      EXPECT_EQ(marker.Marks(), c.refusal.empty() ? "a" : "") << what;
      EXPECT_EQ(platform::FileExists(planted), c.refusal.empty()) << what;
      const std::vector<std::string> log = test::LoggedMessages(launcher);
      const std::string prefix = "Arquivo não confere com a versão publicada: " + planted + " (";
      const auto said = std::find_if(log.begin(), log.end(), [&](const std::string& line) {
        return line.rfind(prefix, 0) == 0 && line.find(c.refusal) != std::string::npos;
      });
      EXPECT_EQ(said != log.end(), !c.refusal.empty()) << what << testing::PrintToString(log);
    }
  }
}

// What is loaded is the very file that was checked: a name swapped while the check runs (Windows
// refuses the swap while the file is held; posix lets it happen) changes nothing of what runs.
TEST(ClientLibraryCheck, TheLibraryLoadedIsTheFileThatWasChecked) {
  test::ScratchDrive drive;
  const LibraryMarker marker(drive);
  const std::string checked = drive.Folder() + "rz_probe.dll";
  const std::string swapped = drive.Folder() + "rz_probe_b.dll";
  platform::CopyFileTo(MarkingLibrary("a"), checked, false);
  platform::CopyFileTo(MarkingLibrary("b"), swapped, false);
  bool swapRefused = false;
  data::ClientLibraryPolicy policy;
  policy.folder = drive.Folder();
  policy.check = [&](const platform::PinnedFile& file) -> std::optional<std::string> {
    EXPECT_EQ(file.Path(), checked);
    try {
      platform::RenameFileReplacing(swapped, checked);
    } catch (const platform::OsError&) {
      swapRefused = true;
    }
    return std::nullopt;
  };
  const platform::DynamicLibrary library =
      data::LoadClientLibrary("rz_probe.dll", "rz_no_such_client.so.1", policy);
  EXPECT_EQ(marker.Marks(), "a");
  EXPECT_NE(library.Symbol("rz_marking_library"), nullptr);
#ifdef _WIN32
  EXPECT_TRUE(swapRefused);
#else
  EXPECT_FALSE(swapRefused);
#endif
}

}  // namespace
}  // namespace rz
