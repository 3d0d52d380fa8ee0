// A client library that is nowhere to be found is a failure that says so, on both platforms;
// under Wine, where none lies beside this program or in the system folder, both connections
// fail that way.
#include <gtest/gtest.h>

#include "data/client_library.h"
#include "data/local_database.h"
#include "data/release_database.h"
#include "platform/os_error.h"
#include "platform/program.h"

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

}  // namespace
}  // namespace rz
