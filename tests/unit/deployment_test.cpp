#include "core/deployment.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "core/layout.h"
#include "support/scratch_drive.h"

#include "platform/files.h"
#include "platform/registry.h"

#ifdef _WIN32
#include <windows.h>
// windows.h first: the access-control header builds on its types.
#include <aclapi.h>
#else
#include <sys/stat.h>
#endif

namespace rz {
namespace {

// Sets an environment variable for the life of a test.
class ScopedEnvironment {
 public:
  ScopedEnvironment(const char* name, const char* value) : name_(name) { Set(value); }
  // Unsets the variable instead of putting an earlier value back.
  ~ScopedEnvironment() { Set(nullptr); }

 private:
  void Set(const char* value) {
#ifdef _WIN32
    // A null value deletes the variable here, so one call serves both setting and clearing.
    SetEnvironmentVariableA(name_, value);
#else
    // setenv needs a real string, so null takes the unsetenv branch; the final 1 replaces an
    // existing value.
    if (value) {
      setenv(name_, value, 1);
    } else {
      unsetenv(name_);
    }
#endif
  }
  // Kept as a pointer, not copied: the name must outlive the object, as a string literal does.
  const char* name_;
};

const char kFullFile[] =
    "[deploy]\r\nReleaseBaseUrl=http://releases.example/\r\nCnpjLookupUrl=https://cnpj.example\r\n"
    "ReleaseDbServer=db.example:3307\r\nReleaseDbName=releases\r\nReleaseDbUser=launcher\r\n"
    "ReleaseDbPassword=s3cret\r\nLocalDbPassword=masterkey\r\nWelcomePauseMs=250\r\n"
    "ReleasePublicKey=04ab\r\nDownloadMaxBytes=3221225472\r\n"
    "ReleaseDbCa=C:\\Dezodivurov\\ca-do-fornecedor.pem\r\n";

TEST(Deployment, ReadsTheFileBesideTheProgram) {
  test::ScratchDrive drive;
  test::WriteBytes(drive.Folder() + kDeploymentFileName, kFullFile);
  const DeploymentSettings settings = LoadDeploymentSettings(drive.Folder(), kInstallRoot);
  EXPECT_EQ(settings.releaseBaseUrl, "http://releases.example/");
  EXPECT_EQ(settings.cnpjLookupUrl, "https://cnpj.example");
  EXPECT_EQ(settings.releaseDbServer, "db.example:3307");
  EXPECT_EQ(settings.releaseDbName, "releases");
  EXPECT_EQ(settings.releaseDbUser, "launcher");
  EXPECT_EQ(settings.releaseDbPassword.Reveal(), "s3cret");
  EXPECT_EQ(settings.localDbUser, "SYSDBA");  // default
  EXPECT_EQ(settings.localDbPassword.Reveal(), "masterkey");
  EXPECT_EQ(settings.welcomePause.count(), 250);
  EXPECT_EQ(settings.releasePublicKey, "04ab");
  EXPECT_EQ(settings.downloadMaxBytes, 3221225472);  // past 32 bits
  EXPECT_EQ(settings.releaseDbCa, "C:\\Dezodivurov\\ca-do-fornecedor.pem");
  EXPECT_TRUE(settings.Missing().empty());
  EXPECT_EQ(settings.source, drive.Folder() + kDeploymentFileName);
}

// Whatever the technician's editor wrote, the file reads the same on every system: a UTF-8 mark,
// UTF-8 without one, UTF-16 with its mark, or the ANSI code page.
TEST(Deployment, ReadsTheFileInTheEncodingItWasSavedIn) {
  // In UTF-8, ç is C3 A7 and ã is C3 A3. A hex escape ends at the first character that is no hex
  // digit, so the o stays a letter.
  const std::string utf8Body =
      "[deploy]\r\nReleaseDbPassword=senha-\xC3\xA7\xC3\xA3o\r\nReleaseDbName=releases\r\n";
  std::string utf16;
  for (const char16_t c : std::u16string(u"[deploy]\r\nReleaseDbPassword=senha-\u00e7\u00e3o\r\n"
                                         u"ReleaseDbName=releases\r\n")) {
    // Low byte first, to match the FF FE mark: ç, U+00E7, becomes E7 00.
    utf16.push_back(static_cast<char>(c & 0xFF));
    utf16.push_back(static_cast<char>(c >> 8));
  }
  // The ANSI bytes cannot pass for UTF-8: E7 would open a three-byte sequence, but the E3 after it
  // is no continuation byte.
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"UTF-8 with its mark", "\xEF\xBB\xBF" + utf8Body},
      {"UTF-8 without a mark", utf8Body},
      {"UTF-16 with its mark", "\xFF\xFE" + utf16},
      {"ANSI", "[deploy]\r\nReleaseDbPassword=senha-\xE7\xE3o\r\nReleaseDbName=releases\r\n"},
  };
  for (const auto& c : cases) {
    // A new drive for each case, so that no case can read the file of the one before.
    test::ScratchDrive drive;
    test::WriteBytes(drive.Folder() + kDeploymentFileName, c.bytes);
    const DeploymentSettings settings = LoadDeploymentSettings(drive.Folder(), kInstallRoot);
    // The loaded text is UTF-8 whatever the file's encoding was.
    EXPECT_EQ(settings.releaseDbPassword.Reveal(), "senha-\xC3\xA7\xC3\xA3o") << c.name;
    EXPECT_EQ(settings.releaseDbName, "releases") << c.name;
  }
}

// The environment overrides the file; on Windows, where an elevated launcher inherits the
// environment of whichever account started it, not for the settings that decide what it trusts.
TEST(Deployment, FallsBackToTheInstallRootAndTheEnvironmentOverrides) {
  test::ScratchDrive drive;
  drive.CreateInstallRoot();
  test::WriteBytes(kInstallRoot + kDeploymentFileName, kFullFile);
  const ScopedEnvironment server("RIZUVIVA_RELEASE_DB_SERVER", "127.0.0.1:3399");
  const ScopedEnvironment key("RIZUVIVA_RELEASE_PUBLIC_KEY", "04ff");
  const ScopedEnvironment pause("RIZUVIVA_WELCOME_PAUSE_MS", "0");
  // A CA of one's own would let a server of one's own pass for the release database.
  const ScopedEnvironment ca("RIZUVIVA_RELEASE_DB_CA", "C:\\Users\\Public\\ca.pem");
  const DeploymentSettings settings = LoadDeploymentSettings(drive.Folder(), kInstallRoot);
#ifdef _WIN32
  EXPECT_EQ(settings.releaseDbServer, "db.example:3307");
  EXPECT_EQ(settings.releasePublicKey, "04ab");
  EXPECT_EQ(settings.releaseDbCa, "C:\\Dezodivurov\\ca-do-fornecedor.pem");
  EXPECT_EQ(settings.ignoredEnvironment,
            (std::vector<std::string>{"RIZUVIVA_RELEASE_DB_SERVER", "RIZUVIVA_RELEASE_PUBLIC_KEY",
                                      "RIZUVIVA_RELEASE_DB_CA"}));
#else
  EXPECT_EQ(settings.releaseDbServer, "127.0.0.1:3399");
  EXPECT_EQ(settings.releasePublicKey, "04ff");
  EXPECT_EQ(settings.releaseDbCa, "C:\\Users\\Public\\ca.pem");
  EXPECT_EQ(settings.ignoredEnvironment, std::vector<std::string>{});
#endif
  EXPECT_EQ(settings.releaseDbName, "releases");
  EXPECT_EQ(settings.welcomePause.count(), 0);
}

// Lets every account of the machine write the file, as a file in an install root that the drive's
// root handed "Modify" to every account was.
void WritableByEveryone(const std::string& path) {
#ifdef _WIN32
  // Widens byte by byte, which is right only for ASCII paths.
  const std::wstring wide(path.begin(), path.end());
  BYTE everyone[SECURITY_MAX_SID_SIZE];
  DWORD size = sizeof everyone;
  ASSERT_TRUE(CreateWellKnownSid(WinWorldSid, nullptr, everyone, &size));
  EXPLICIT_ACCESS_W entry{};
  entry.grfAccessPermissions = GENERIC_ALL;
  entry.grfAccessMode = GRANT_ACCESS;
  entry.Trustee.TrusteeForm = TRUSTEE_IS_SID;
  // With TRUSTEE_IS_SID the name field carries a pointer to the SID, hence the cast.
  entry.Trustee.ptstrName = reinterpret_cast<LPWSTR>(everyone);
  PACL acl = nullptr;
  ASSERT_EQ(SetEntriesInAclW(1, &entry, nullptr, &acl), ERROR_SUCCESS);
  // Only the DACL is replaced; owner and group stay. EXPECT, unlike ASSERT, does not return on
  // failure, so the list below is still freed.
  EXPECT_EQ(SetNamedSecurityInfoW(const_cast<LPWSTR>(wide.c_str()), SE_FILE_OBJECT,
                                  DACL_SECURITY_INFORMATION, nullptr, nullptr, acl, nullptr),
            ERROR_SUCCESS);
  LocalFree(acl);
#else
  // chmod is not narrowed by the umask, as a mode given at creation would be.
  chmod(platform::NativePath(path).c_str(), 0666);
#endif
}

// The deployment file of the install root names the release key and servers that the elevated
// launcher trusts: it counts only when no ordinary account can have written it, and then for
// every setting (a pause, a size cap, the local database steer the elevated launcher as well).
TEST(Deployment, AnInstallRootFileThatAnyAccountMayWriteNamesNothingTrusted) {
  test::ScratchDrive drive;
  drive.CreateInstallRoot();
  test::WriteBytes(kInstallRoot + kDeploymentFileName, kFullFile);
  const DeploymentSettings trusted = LoadDeploymentSettings(kInstallRoot, kInstallRoot);
  EXPECT_EQ(trusted.releasePublicKey, "04ab");
  EXPECT_EQ(trusted.welcomePause.count(), 250);
  EXPECT_EQ(trusted.untrustedFile, "");

  WritableByEveryone(kInstallRoot + kDeploymentFileName);
  const DeploymentSettings settings = LoadDeploymentSettings(kInstallRoot, kInstallRoot);
  EXPECT_EQ(settings.releasePublicKey, "");
  EXPECT_EQ(settings.releaseBaseUrl, "");
  EXPECT_EQ(settings.releaseDbServer, "");
  EXPECT_EQ(settings.releaseDbName, "");
  EXPECT_EQ(settings.releaseDbUser, "");
  EXPECT_EQ(settings.releaseDbCa, "");
  EXPECT_TRUE(settings.releaseDbPassword.empty());
  EXPECT_TRUE(settings.localDbPassword.empty());
  EXPECT_EQ(settings.localDbUser, DeploymentSettings().localDbUser);
  EXPECT_EQ(settings.welcomePause, DeploymentSettings().welcomePause);
  EXPECT_EQ(settings.downloadMaxBytes, DeploymentSettings().downloadMaxBytes);
  EXPECT_EQ(settings.cnpjLookupUrl, DeploymentSettings().cnpjLookupUrl);
  EXPECT_EQ(settings.untrustedFile.rfind(kInstallRoot + kDeploymentFileName, 0), 0u)
      << settings.untrustedFile;

  // Beside a program outside the install root the file is the choice of whoever started it.
  test::WriteBytes(drive.Folder() + kDeploymentFileName, kFullFile);
  WritableByEveryone(drive.Folder() + kDeploymentFileName);
  EXPECT_EQ(LoadDeploymentSettings(drive.Folder(), kInstallRoot).releasePublicKey, "04ab");
}

// The machine part of the registry, which only administrators change, overrides the file.
TEST(Deployment, TheMachineRegistryOverridesTheFile) {
  test::ScratchDrive drive;
  drive.CreateInstallRoot();
  test::WriteBytes(kInstallRoot + kDeploymentFileName, kFullFile);
  platform::CreateMachineRegistryKey(kDeploymentRegistryKey);
  platform::MachineRegistryKey::Open(kDeploymentRegistryKey)
      ->WriteText("ReleaseBaseUrl", "http://registro.example/");
  const DeploymentSettings settings = LoadDeploymentSettings(kInstallRoot, kInstallRoot);
  // The key lies outside the scratch drive, so it is removed by hand as soon as the settings are
  // loaded.
  platform::DeleteMachineRegistryKey(kDeploymentRegistryKey);
  EXPECT_EQ(settings.releaseBaseUrl, "http://registro.example/");
  // The override works value by value: what the registry does not name still comes from the file.
  EXPECT_EQ(settings.releaseDbName, "releases");
}

TEST(Deployment, NamesWhatIsMissingWithoutAnyValue) {
  test::ScratchDrive drive;
  test::WriteBytes(drive.Folder() + kDeploymentFileName,
                   "[deploy]\r\nReleaseBaseUrl=http://r/\r\nReleaseDbPassword=topsecret\r\n");
  const DeploymentSettings settings = LoadDeploymentSettings(drive.Folder(), kInstallRoot);
  // The order is part of the check. CnpjLookupUrl is absent too but not listed, so it is optional.
  EXPECT_EQ(settings.Missing(),
            (std::vector<std::string>{"ReleaseDbServer", "ReleaseDbName", "ReleaseDbUser",
                                      "LocalDbPassword", "ReleasePublicKey"}));
  EXPECT_EQ(settings.welcomePause.count(), 5000);
  EXPECT_EQ(settings.downloadMaxBytes, 2147483648);
}

TEST(Deployment, EnvironmentNames) {
  // An underscore goes before each inner capital, then all is upper case behind the prefix:
  // ReleaseDbServer gives RELEASE_DB_SERVER.
  EXPECT_EQ(DeploymentEnvironmentName("ReleaseDbServer"), "RIZUVIVA_RELEASE_DB_SERVER");
  EXPECT_EQ(DeploymentEnvironmentName("CnpjLookupUrl"), "RIZUVIVA_CNPJ_LOOKUP_URL");
  EXPECT_EQ(DeploymentEnvironmentName("WelcomePauseMs"), "RIZUVIVA_WELCOME_PAUSE_MS");
  EXPECT_EQ(DeploymentEnvironmentName("ReleasePublicKey"), "RIZUVIVA_RELEASE_PUBLIC_KEY");
}

TEST(Deployment, ServerAddresses) {
  // Port 0 in a result means that none was given, so a written "db:0" is refused, as is 70000,
  // above 65535. An IPv6 address needs brackets to carry a port; bare "::1" is all host.
  const struct {
    const char* text;
    bool valid;
    const char* host;
    int port;
  } cases[] = {
      {"db.example", true, "db.example", 0},
      {"db.example:3307", true, "db.example", 3307},
      {"[::1]:3307", true, "::1", 3307},
      {"::1", true, "::1", 0},
      {"[::1]", true, "::1", 0},
      {"db:0", false, "", 0},
      {"db:70000", false, "", 0},
      {"db:", false, "", 0},
      {":3306", false, "", 0},
      {"", false, "", 0},
      {"db:33a", false, "", 0},
  };
  for (const auto& c : cases) {
    const auto address = ParseServerAddress(c.text);
    // ASSERT ends the test on a mismatch, so below this line a missing address is an expected
    // refusal.
    ASSERT_EQ(address.has_value(), c.valid) << c.text;
    if (!address) continue;
    EXPECT_EQ(address->host, c.host) << c.text;
    EXPECT_EQ(address->port, c.port) << c.text;
  }
}

}  // namespace
}  // namespace rz
