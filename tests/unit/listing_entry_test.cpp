// The one check that keeps every listing entry under the install root.
#include "core/listing_entry.h"

#include <gtest/gtest.h>

#include <string_view>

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
      {".\\a.txt", false},
      {" a.txt", false},  // blanks belong to the entry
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
  };
  for (const auto& c : cases) {
    const auto refusal = EntryRefusal(c.entry);
    EXPECT_EQ(refusal.has_value(), c.refused) << "\"" << c.entry << "\"";
    if (refusal) {
      EXPECT_EQ(refusal->rfind("Caminho recusado: ", 0), 0u) << *refusal;
    }
  }
  EXPECT_EQ(InstallRootPath("PDV\\a.txt"), "C:\\Dezodivurov\\PDV\\a.txt");
  EXPECT_THROW(InstallRootPath("..\\a.txt"), std::runtime_error);
}

}  // namespace
}  // namespace rz
