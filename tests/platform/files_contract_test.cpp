// Files, folders and Windows paths: the posix layer here, real Win32 under Wine.
#include "platform/files.h"

#include <gtest/gtest.h>

#include "platform/os_error.h"
#include "support/scratch_drive.h"

namespace rz::platform {
namespace {

TEST(PathsContract, ComponentsMatchWithoutCaseAndNewOnesKeepTheirSpelling) {
  test::ScratchDrive drive;
  const std::string root = drive.Folder();
  MakeDirectories(root + "Server\\BD");
  test::WriteBytes(root + "Server\\BD\\BASE.FDB", "db");
  EXPECT_TRUE(DirectoryExists(root + "SERVER"));
  EXPECT_TRUE(FileExists(root + "server\\bd\\base.fdb"));
  EXPECT_TRUE(FileExists(root + "SERVER/BD/BASE.FDB"));  // "/" separates too
  EXPECT_TRUE(FileExists(root + "SERVER\\x\\..\\BD\\.\\BASE.FDB"));
  EXPECT_FALSE(FileExists(root + "SERVER"));  // a folder is no file
  EXPECT_FALSE(DirectoryExists(root + "Server\\BD\\BASE.FDB"));
  test::WriteBytes(root + "SERVER\\Varnex.exe", "program");
  MakeDirectories(root + "SERVER\\ini");
  test::WriteBytes(root + "SERVER\\ini\\com.ini", "");
  EXPECT_EQ(ListFiles(root + "server"), (std::vector<std::string>{"Varnex.exe"}));
  EXPECT_EQ(ListFiles(root + "SERVER\\INI\\"), (std::vector<std::string>{"com.ini"}));
  EXPECT_EQ(ReadFileBytes(root + "server\\VARNEX.EXE"), "program");
}

TEST(FilesContract, CopyMoveAndDelete) {
  test::ScratchDrive drive;
  const std::string a = drive.Folder() + "a.txt";
  const std::string b = drive.Folder() + "b.txt";
  test::WriteBytes(a, "new");
  test::WriteBytes(b, "old");
  EXPECT_THROW(CopyFileTo(a, b, false), OsError);
  EXPECT_EQ(ReadFileBytes(b), "old");
  CopyFileTo(a, b, true);
  EXPECT_EQ(ReadFileBytes(b), "new");
  CopyFileTo(a, drive.Folder() + "c.txt", false);
  EXPECT_EQ(ReadFileBytes(drive.Folder() + "c.txt"), "new");

  test::WriteBytes(a, "moved");
  MoveFileReplacing(a, b);
  EXPECT_FALSE(FileExists(a));
  EXPECT_EQ(ReadFileBytes(b), "moved");

  RemoveFile(b);
  EXPECT_FALSE(FileExists(b));
  try {
    RemoveFile(b);
    ADD_FAILURE() << "deleting a missing file must fail";
  } catch (const OsError& error) {
    EXPECT_STRNE(error.what(), "");
  }
  EXPECT_THROW(ReadFileBytes(b), OsError);
  EXPECT_THROW(CopyFileTo(b, a, true), OsError);
}

TEST(FilesContract, BytesHeadTailAndAppend) {
  test::ScratchDrive drive;
  const std::string path = drive.Folder() + "sub\\dados.bin";
  MakeDirectories(drive.Folder() + "sub");
  WriteFileBytes(path, std::string("ab\0cd", 5));
  AppendFileBytes(path, "ef");
  EXPECT_EQ(FileSize(path), 7u);
  EXPECT_EQ(ReadFileBytes(path), std::string("ab\0cdef", 7));
  EXPECT_EQ(ReadFileHead(path, 3), std::string("ab\0", 3));
  EXPECT_EQ(ReadFileTail(path, 2), "ef");
  EXPECT_EQ(ReadFileTail(path, 100), std::string("ab\0cdef", 7));
  AppendFileBytes(drive.Folder() + "created.txt", "x");  // append creates
  EXPECT_EQ(ReadFileBytes(drive.Folder() + "created.txt"), "x");
  WriteFileBytes(path, "");
  EXPECT_EQ(FileSize(path), 0u);
  EXPECT_THROW(WriteFileBytes(drive.Folder() + "missing\\x.txt", "x"), OsError);
}

TEST(FilesContract, FoldersAreCreatedWithTheirParents) {
  test::ScratchDrive drive;
  MakeDirectories(drive.Folder() + "Update\\PDV\\BD\\");
  EXPECT_TRUE(DirectoryExists(drive.Folder() + "Update\\PDV\\BD"));
  MakeDirectories(drive.Folder() + "UPDATE\\pdv");  // exists already: fine
  test::WriteBytes(drive.Folder() + "arquivo", "");
  EXPECT_THROW(MakeDirectories(drive.Folder() + "arquivo\\sub"), OsError);
  RemoveEmptyDirectory(drive.Folder() + "Update\\PDV\\BD");
  EXPECT_FALSE(DirectoryExists(drive.Folder() + "Update\\PDV\\BD"));
  EXPECT_EQ(ListFiles(drive.Folder() + "Update"), std::vector<std::string>{});
}

}  // namespace
}  // namespace rz::platform
