// Files, folders and Windows paths: the posix layer here, real Win32 under Wine.
#include "platform/files.h"

#include <gtest/gtest.h>

#include <filesystem>

#ifdef _WIN32
#include <windows.h>
#endif

#include "platform/os_error.h"
#include "platform/unicode.h"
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

// Two names are one file when Windows' file systems say so: its one-to-one upper-casing of the
// letters of every script of the Basic Multilingual Plane, not the linguistic rules.
TEST(PathsContract, NamesMatchWithoutCaseAsWindowsFoldsThem) {
  const struct {
    const char* a;
    const char* b;
    bool same;
  } cases[] = {
      {"Cópia da Configuração.ini", "CÓPIA DA CONFIGURAÇÃO.INI", true},
      {"ΑΒΓ.txt", "αβγ.txt", true},                             // Greek
      {"ПДВ\\отчёт.txt", "пдв\\ОТЧЁТ.TXT", true},               // Cyrillic
      {"ǆ.txt", "Ǆ.txt", true},                                 // a Latin digraph
      {"\xEF\xBD\x81.txt", "\xEF\xBC\xA1.txt", true},           // full-width a and A
      {"ß.txt", "SS.txt", false},                               // no folding into two letters
      {"µ.txt", "Μ.txt", false},                                // the micro sign keeps its name
      {"ı.txt", "I.txt", false},                                // so does the dotless i
      {"ς.txt", "Σ.txt", false},                                // and the final sigma
      {"\xF0\x90\x90\xA8.txt", "\xF0\x90\x90\x80.txt", false},  // Deseret: beyond the plane
  };
  for (const auto& c : cases) {
    EXPECT_EQ(EqualIgnoringCase(c.a, c.b), c.same) << c.a << " / " << c.b;
    EXPECT_EQ(UpperCaseText(c.a) == UpperCaseText(c.b), c.same) << c.a << " / " << c.b;
  }
  EXPECT_EQ(UpperCaseText("ação"), "AÇÃO");

  test::ScratchDrive drive;
  test::WriteBytes(drive.Folder() + "Relatório Ωμέγα.txt", "one file");
  EXPECT_EQ(ReadFileBytes(drive.Folder() + "RELATÓRIO ΩΜΈΓΑ.TXT"), "one file");
#ifdef _WIN32
  // The posix twin's copy of the table is the system's, character by character.
  for (char32_t code = 0x80; code < 0x10000; ++code) {
    if (code >= 0xD800 && code <= 0xDFFF) continue;
    const wchar_t in = static_cast<wchar_t>(code);
    wchar_t out = 0;
    ASSERT_EQ(
        LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, &in, 1, &out, 1, nullptr, nullptr, 0),
        1);
    EXPECT_EQ(static_cast<unsigned long>(out), static_cast<unsigned long>(UpperCaseLetter(code)))
        << std::hex << static_cast<unsigned long>(code);
  }
#endif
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

// An append at a known size writes only to a file of that size; appends keep landing in what the
// path names now, after another program moved, removed or replaced the file.
TEST(FilesContract, AppendsGoToTheFileThePathNamesNow) {
  test::ScratchDrive drive;
  const std::string log = drive.Folder() + "log.txt";
  const std::string moved = drive.Folder() + "log-antigo.txt";
  AppendFileBytes(log, "a");
  EXPECT_TRUE(AppendFileBytesAtSize(log, 1, "b"));
  EXPECT_FALSE(AppendFileBytesAtSize(log, 1, "x"));  // another size
  EXPECT_FALSE(AppendFileBytesAtSize(drive.Folder() + "nada.txt", 0, "x"));
  EXPECT_FALSE(AppendFileBytesAtSize(drive.Folder(), 0, "x"));  // a folder
  EXPECT_EQ(ReadFileBytes(log), "ab");

  MoveFileReplacing(log, moved);
  WriteFileBytes(log, "novo ");
  AppendFileBytes(log, "c");
  EXPECT_TRUE(AppendFileBytesAtSize(log, 6, "d"));
  RemoveFile(log);
  AppendFileBytes(log, "e");
  EXPECT_EQ(ReadFileBytes(moved), "ab");
  EXPECT_EQ(ReadFileBytes(log), "e");
}

// A copy of a file larger than the copy's pieces arrives whole.
TEST(FilesContract, ALargeFileIsCopiedWhole) {
  test::ScratchDrive drive;
  std::string bytes(9 << 20, '\0');
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 7919) >> 5);
  const std::string from = drive.Folder() + "grande.bin";
  const std::string to = drive.Folder() + "copia.bin";
  WriteFileBytes(from, bytes);
  test::WriteBytes(to, "antigo");
  CopyFileTo(from, to, true);
  EXPECT_TRUE(ReadFileBytes(to) == bytes);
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

#ifndef _WIN32
// Whatever the spelling asked for, the first link on the way is named: a folder or the last
// entry, as spelled or in other letters, the root itself. Without a link, a path that ends in an
// entry still to come or in one that is there has none.
TEST(FilesContract, TheFirstLinkOnTheWayIsFoundWhateverTheSpelling) {
  const auto link = [](const std::string& at, const std::string& to) {
    std::filesystem::create_symlink(NativePath(to), NativePath(at));
  };
  struct Case {
    const char* name;
    const char* linkAt;  // under the root; empty for none, "." for the root itself
    const char* asked;   // under the root
    const char* found;   // under the root; nullptr for no link
  };
  const Case cases[] = {
      {"a folder", "PDV", "PDV\\dados\\a.txt", "PDV"},
      {"a folder asked in other letters", "PDV", "pdv\\dados\\a.txt", "pdv"},
      {"the last entry", "PDV\\a.txt", "PDV\\a.txt", "PDV\\a.txt"},
      {"the last entry asked in other letters", "PDV\\a.txt", "PDV\\A.TXT", "PDV\\A.TXT"},
      {"a \".\" on the way", "PDV\\a.txt", "PDV\\.\\a.txt", "PDV\\a.txt"},
      {"the root", ".", "PDV\\a.txt", ""},
      {"the last entry, a link to nothing", "PDV\\morto.txt", "PDV\\morto.txt", "PDV\\morto.txt"},
      {"the last entry with a separator after it", "PDV\\a.txt", "PDV\\a.txt\\", "PDV\\a.txt"},
      {"no link, an entry there in other letters", "", "PDV\\B.TXT", nullptr},
      {"no link, an entry still to come", "", "PDV\\novo.txt", nullptr},
      {"no link, an entry that is there", "", "PDV\\b.txt", nullptr},
      {"no link, a folder still to come", "", "PDV\\nova\\novo.txt", nullptr},
  };
  for (const Case& c : cases) {
    test::ScratchDrive drive;
    const std::string base = drive.Folder() + "base\\";
    const std::string root = base + "raiz\\";
    const std::string elsewhere = drive.Folder() + "fora\\";
    MakeDirectories(elsewhere + "dados");
    test::WriteBytes(elsewhere + "a.txt", "fora");
    MakeDirectories(root + "PDV");
    test::WriteBytes(root + "PDV\\b.txt", "b");
    const std::string at = c.linkAt;
    if (at == ".") {
      std::filesystem::rename(NativePath(root), NativePath(elsewhere + "raiz"));
      link(base + "raiz", elsewhere + "raiz");
    } else if (at == "PDV") {
      std::filesystem::remove_all(NativePath(root + "PDV"));
      link(root + "PDV", elsewhere);
    } else if (!at.empty()) {
      link(root + at, elsewhere + (at == "PDV\\morto.txt" ? "nada.txt" : "a.txt"));
    }
    const auto first = FirstLinkOnTheWay(root, root + c.asked);
    if (c.found == nullptr) {
      EXPECT_EQ(first, std::nullopt) << c.name;
    } else {
      const std::string found = c.found;
      EXPECT_EQ(first, found.empty() ? base + "raiz" : root + found) << c.name;
    }
  }
}
#endif

// A write over a file goes through its own entry: a link put at its name (a folder users may
// write, a check made before) is refused, never followed, and so is a second name of a file that
// lies elsewhere; what lies behind either stays as it was. Wine shows a symbolic link as the file
// it points to and makes none of its own, so there only the hard link is tried.
TEST(FilesContract, AWriteOverAFileNeverGoesThroughALinkPutAtItsName) {
  test::ScratchDrive drive;
  const std::string secret = drive.Folder() + "fora\\segredo.txt";
  test::WriteBytes(secret, "senha");
  test::WriteBytes(drive.Folder() + "novo.txt", "da conta");
  const std::string target = drive.Folder() + "ini\\com.ini";
  MakeDirectories(drive.Folder() + "ini");
  const struct {
    const char* name;
    bool hardLink;
  } cases[] = {
#ifndef _WIN32
      {"a symbolic link", false},
#endif
      {"a hard link", true},
  };
  for (const auto& c : cases) {
    std::filesystem::remove(NativePath(target));
    if (c.hardLink) {
      std::filesystem::create_hard_link(NativePath(secret), NativePath(target));
    } else {
      std::filesystem::create_symlink(NativePath(secret), NativePath(target));
    }
    EXPECT_THROW(CopyFileTo(drive.Folder() + "novo.txt", target, true), OsError) << c.name;
    if (!c.hardLink) {
      EXPECT_THROW(WriteFileBytes(target, "da conta"), OsError) << c.name;
    }
    EXPECT_EQ(test::ReadBytes(secret), "senha") << c.name;
  }
  // A plain file there is written over as before, by a copy and by a write, longer or shorter.
  std::filesystem::remove(NativePath(target));
  test::WriteBytes(target, "antigo e mais longo");
  CopyFileTo(drive.Folder() + "novo.txt", target, true);
  EXPECT_EQ(test::ReadBytes(target), "da conta");
  WriteFileBytes(target, "curto");
  EXPECT_EQ(test::ReadBytes(target), "curto");
  {
    OutputFile out(target);
    out.Write("x");
    out.Close();
  }
  EXPECT_EQ(test::ReadBytes(target), "x");
}

}  // namespace
}  // namespace rz::platform
