#include "core/settings_file.h"

#include <gtest/gtest.h>

#include "core/layout.h"
#include "platform/os_error.h"
#include "support/scratch_drive.h"

namespace rz {
namespace {

const platform::RegionalFormats kBrazil{",", "/", ":"};

class SettingsFileTest : public testing::Test {
 protected:
  SettingsFile WithContent(const std::string& content) {
    drive_.CreateInstallRoot();
    test::WriteBytes(kSettingsFilePath, content);
    return SettingsFile(kSettingsFilePath, kBrazil);
  }

  test::ScratchDrive drive_;
};

TEST_F(SettingsFileTest, WithoutAFileEveryReadGivesItsDefault) {
  const SettingsFile settings(kSettingsFilePath, kBrazil);
  EXPECT_EQ(settings.ReadInteger(kConfigSection, kKeyInstallType, -1), -1);
  EXPECT_EQ(settings.ReadString(kConfigSection, kKeyRelease, "Estavel"), "Estavel");
  ProcessState state;
  ReadVersions(settings, state);
  EXPECT_EQ(state.versaoGeral, 0.91);
  EXPECT_EQ(state.versaoGeralUp, 0.91);
}

TEST_F(SettingsFileTest, ReadsValuesByTheirRules) {
  const SettingsFile settings = WithContent(
      "[Config]\r\nINSTALLTYPE=0x3\r\nrelease=\r\nbad=abc\r\nempty=\r\nnumber= 2,5 \r\n"
      "pointed=1.5\r\n");
  EXPECT_EQ(settings.ReadInteger(kConfigSection, kKeyInstallType, -1), 3);
  EXPECT_EQ(settings.ReadString(kConfigSection, kKeyRelease, "Estavel"), "");
  EXPECT_EQ(settings.ReadInteger(kConfigSection, "bad", -1), -1);
  EXPECT_EQ(settings.ReadInteger(kConfigSection, "empty", -1), -1);
  EXPECT_EQ(settings.ReadFloat(kConfigSection, "number", 0), 2.5);
  EXPECT_EQ(settings.ReadFloat(kConfigSection, "pointed", 7), 7);
  EXPECT_EQ(settings.ReadFloat(kConfigSection, "empty", 7), 7);
}

TEST_F(SettingsFileTest, VersionRule) {
  const struct {
    const char* content;
    double inMemory;
    double geral;
    double up;
  } cases[] = {
      {"[config]\r\ninstallType=2\r\n", 0, 0, 0},                             // no version keys
      {"[config]\r\nversaoGeral=2,4\r\n", 0, 2.4, 2.4},                       // one key gives both
      {"[config]\r\nversaoGeral=2,4\r\nversaoGeralUp=1.5\r\n", 0, 2.4, 2.4},  // foreign separator
      {"[config]\r\nversaoGeral=2,4\r\nversaoGeralUp=2,5\r\n", 0, 2.4, 2.5},
      {"[config]\r\nversaoGeralUp=2,5\r\n", 1.25, 1.25, 2.5},  // geral falls back to memory
  };
  for (const auto& c : cases) {
    const SettingsFile settings = WithContent(c.content);
    ProcessState state;
    state.versaoGeral = c.inMemory;
    ReadVersions(settings, state);
    EXPECT_EQ(state.versaoGeral, c.geral) << c.content;
    EXPECT_EQ(state.versaoGeralUp, c.up) << c.content;
  }
}

TEST_F(SettingsFileTest, WritesNumbersInTheRegionalFormat) {
  drive_.CreateInstallRoot();
  SettingsFile settings(kSettingsFilePath, kBrazil);
  settings.WriteFloat(kConfigSection, kKeyVersaoGeral, 2.5);
  settings.WriteInteger(kConfigSection, kKeyInstallType, -1);
  settings.WriteString(kConfigSection, kKeyRelease, "Beta");
  EXPECT_EQ(test::ReadBytes(kSettingsFilePath),
            "[config]\r\nversaoGeral=2,5\r\ninstallType=-1\r\nrelease=Beta\r\n");
  EXPECT_EQ(settings.ReadFloat(kConfigSection, kKeyVersaoGeral, 0), 2.5);
  EXPECT_EQ(BackupFolder(settings.ReadFloat(kConfigSection, kKeyVersaoGeral, 0), kBrazil),
            "C:\\Dezodivurov\\Backups\\2,5\\");
}

TEST_F(SettingsFileTest, AWriteWithoutTheFolderIsAnErrorForTheCaller) {
  SettingsFile settings(kSettingsFilePath, kBrazil);
  EXPECT_THROW(settings.WriteInteger(kConfigSection, kKeyInstallType, 2), platform::OsError);
}

TEST(InstallTypes, ListingNames) {
  EXPECT_EQ(ListingName(0), "ListaArquivosInstallServer.txt");
  EXPECT_EQ(ListingName(3), "ListaArquivosInstallPDVRet.txt");
  EXPECT_EQ(ListingName(4), "ListaArquivosInstallPDVServ.txt");
  EXPECT_EQ(ListingName(5), "ListaArquivosInstallTudo.txt");
  EXPECT_EQ(ListingName(-1), "");
  EXPECT_EQ(ListingName(6), "");
  EXPECT_EQ(ListingNameForSuffix(kStoreModuleListingSuffix), "ListaArquivosRuvelina.txt");
}

}  // namespace
}  // namespace rz
