// The one check that keeps every listing entry under the install root.
#include "core/listing_entry.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "core/layout.h"

namespace rz {
namespace {

using namespace std::string_view_literals;

TEST(ListingEntry, EntriesThatCouldLeaveTheInstallRootAreRefused) {
  const struct {
    std::string_view entry;
    bool refused;
  } cases[] = {
      {"PDV\\rizuviva.exe", false},
      {"Dependencias\\Script.fsql", false},
      {"PDV\\..x\\a.txt", false},  // a name that merely starts with dots
      {".\\a.txt", true},          // one file, two spellings: "a.txt" as well
      {" a.txt", false},           // blanks belong to the entry
      {"", true},
      {"..\\fora.txt", true},
      {"../fora.txt", true},  // Windows takes "/" between folders as well
      {"PDV/../../fora.txt", true},
      {"PDV\\..", true},
      {"PDV\\...\\fora.txt", true},  // trailing dots and blanks are dropped by Windows
      {"PDV\\.. \\fora.txt", true},
      {"C:\\Windows\\x.dll", true},
      {"c:fora.txt", true},
      {"\\raiz.txt", true},
      {"/raiz.txt", true},
      {"\\\\servidor\\pasta\\x.exe", true},
      {"PDV\\arquivo.txt:fluxo", true},
      // The system takes a name up to its first NUL.
      {"..\0"sv, true},
      {"\0\0"sv, true},
      {"PDV\\rizuviva.exe\0.ini"sv, true},
      // Windows has no names with control characters.
      {"PDV\\a\x01.exe", true},
      {"PDV\\a\t.exe", true},
      // A name that did not decode would name another file on Windows.
      {"PDV\\a\xFF.exe", true},
      {"PDV\\a\xC3.exe", true},
      {"PDV\\a\xEF\xBF\xBD.exe", true},  // U+FFFD: what the decoders put for malformed bytes
      // Two spellings of one file: Windows drops a trailing dot or blank, folds "." folders and
      // empty names, and answers to a short 8.3 alias; only one spelling is taken.
      {"PDV\\a.exe.", true},
      {"PDV\\a.exe ", true},
      {"PDV \\a.exe", true},
      {"PDV\\.\\a.exe", true},
      {"PDV\\\\a.exe", true},
      {"PDV\\", true},
      {"PDV/", true},
      {"PROGRA~1\\a.exe", true},
      {"PDV\\RIZUVI~1.EXE", true},
      {"PDV\\a~b.exe", false},  // a tilde alone is a name like any other
      {"PDV\\cópia~1 de segurança.txt", false},
      {"PDV\\a\xC3\xA7\xC3\xA3o.exe", false},
      {"PDV\\\xF0\x9F\x93\xA6.txt", false},  // past the 16-bit range
  };
  for (const auto& c : cases) {
    const auto refusal = EntryRefusal(c.entry);
    EXPECT_EQ(refusal.has_value(), c.refused) << "\"" << c.entry << "\"";
    if (refusal) {
      EXPECT_EQ(refusal->rfind("Caminho recusado: ", 0), 0u) << *refusal;
    }
  }
  EXPECT_EQ(InstallRootPath("PDV\\a.txt"), "C:\\Dezodivurov\\PDV\\a.txt");

  // The one name of an entry: what every comparison of entries goes by.
  EXPECT_TRUE(SameEntry("PDV\\a.exe", "pdv/A.EXE"));
  EXPECT_TRUE(SameEntry("PDV\\ação.txt", "PDV\\AÇÃO.TXT"));
  EXPECT_TRUE(SameEntry("Rizuviva_launcher.exe", "RIZUVIVA_LAUNCHER.exe"));
  EXPECT_FALSE(SameEntry("PDV\\a.exe", "PDV\\b.exe"));
  EXPECT_FALSE(SameEntry("PDV\\÷.txt", "PDV\\×.txt"));
  EXPECT_THROW(InstallRootPath("..\\a.txt"), std::runtime_error);
}

// A reserved device name opens the device on Windows, whatever its extension: a download of
// "COM1" would write "COM1.rzpart" to the serial port.
TEST(ListingEntry, WindowsDeviceNamesAreRefusedInEveryComponent) {
  const struct {
    std::string_view entry;
    bool refused;
  } cases[] = {
      {"COM1", true},
      {"PDV\\LPT1.txt", true},
      {"NUL", true},
      {"PDV\\AUX.dll", true},
      {"CONIN$", true},
      {"PDV\\conout$", true},
      {"con\\a.exe", true},
      {"SERVER\\Prn.tar.gz", true},
      {"PDV\\com9.exe", true},
      {"PDV\\COM0", true},
      {"PDV\\LpT\xC2\xB9.txt", true},  // superscript one
      {"PDV\\NUL .txt", true},
      {"Clock$", true},
      {"PDV\\COM10.txt", false},
      {"PDV\\CONFIG.ini", false},
      {"PDV\\auxiliar.dll", false},
      {"PDV\\a.nul", false},
      {"PDV\\COM.txt", false},
      {"PDV\\NULO\\a.txt", false},
      {"PDV\\LPT\xC2\xB4.txt", false},  // an acute accent, not a superscript
  };
  for (const auto& c : cases) {
    const auto refusal = EntryRefusal(c.entry);
    EXPECT_EQ(refusal.has_value(), c.refused) << "\"" << c.entry << "\"";
    if (refusal) {
      EXPECT_NE(refusal->find("nome de dispositivo do Windows"), std::string::npos) << *refusal;
    }
  }
}

// What a log line shows of an entry stays one readable line.
TEST(ListingEntry, PrintableEntries) {
  using namespace std::string_literals;
  const struct {
    std::string entry;
    std::string shown;
  } cases[] = {
      {"PDV\\a\xC3\xA7\xC3\xA3o.exe", "PDV\\a\xC3\xA7\xC3\xA3o.exe"},
      {"PDV\\a.exe\0.ini"s, "PDV\\a.exe<00>.ini"},
      {"a\r\nb\x7F", "a<0D><0A>b<7F>"},
      {"a\xFF\xC3", "a<FF><C3>"},
      {"\xE2\x82", "<E2><82>"},  // a sequence cut short
      {std::string(400, 'x'), std::string(300, 'x') + "..."},
  };
  for (const auto& c : cases) EXPECT_EQ(PrintableEntry(c.entry), c.shown) << c.shown;
}

// An entry is read once: what later steps take from it is the one spelling and what follows
// from it; a refused entry keeps the listing's text and its refusal.
TEST(ListingEntry, ReadOnceIntoItsSpellingKeyFolderAndName) {
  const struct {
    const char* written;
    const char* path;
    const char* key;  // empty: refused
    const char* folder;
    const char* name;
  } cases[] = {
      {"SERVER/BD/Banco.zip", "SERVER\\BD\\Banco.zip", "SERVER\\BD\\BANCO.ZIP", "SERVER\\BD\\",
       "Banco.zip"},
      {"PDV\\sub/a\xC3\xA7\xC3\xA3o.exe", "PDV\\sub\\a\xC3\xA7\xC3\xA3o.exe",
       "PDV\\SUB\\A\xC3\x87\xC3\x83O.EXE", "PDV\\sub\\", "a\xC3\xA7\xC3\xA3o.exe"},
      {"a.txt", "a.txt", "A.TXT", "", "a.txt"},
      {"/raiz.txt", "/raiz.txt", "", "", ""},
      {"PDV/../../fora.exe", "PDV/../../fora.exe", "", "", ""},
  };
  for (const auto& c : cases) {
    const ListingEntry entry(c.written);
    EXPECT_EQ(entry.Path(), c.path) << c.written;
    EXPECT_EQ(entry.Key(), c.key) << c.written;
    EXPECT_EQ(entry.Accepted(), *c.key != '\0') << c.written;
    EXPECT_EQ(entry.Refusal(), EntryRefusal(c.written)) << c.written;
    if (!entry.Accepted()) {
      EXPECT_THROW(entry.Local(), std::runtime_error) << c.written;
      continue;
    }
    EXPECT_EQ(entry.Folder(), c.folder) << c.written;
    EXPECT_EQ(entry.Name(), c.name) << c.written;
    EXPECT_EQ(entry.Local(), kInstallRoot + c.path) << c.written;
  }
}

}  // namespace
}  // namespace rz
