// The desk's command line as the vendor runs it: the real program against the test services'
// MariaDB and a release server's folder of the test's own.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "core/release_manifest.h"
#include "data/release_database.h"
#include "data/services_launcher.h"
#include "data/test_services.h"
#include "desk/hex.h"
#include "desk/manifest_signing.h"
#include "desk/password_hash.h"
#include "desk_test_tree.h"
#include "platform/binary_patch.h"
#include "platform/crypto.h"
#include "platform/posix/host_folders.h"
#include "platform/posix/host_path.h"
#include "platform/posix/release_signing_key.h"
#include "platform/posix/terminal_user.h"
#include "support/program_output.h"
#include "support/recorded_call.h"
#include "support/scratch_drive.h"
#include "test_paths.h"

namespace rz {
namespace {

namespace fs = std::filesystem;
using platform::posix::ReleaseSigningKey;

// The channel of these tests: any channel but the gate's own is program code -1.
constexpr const char* kChannel = "Teste";
constexpr std::int32_t kProgram = -1;

using Outcome = test::ProgramOutcome;
using test::ShellQuoted;

class DeskCommandLineTest : public testing::Test {
 protected:
  void SetUp() override {
    RZ_REQUIRE_SERVICES("RIZUVIVA_TEST_MARIADB_PORT");
    root_ = platform::posix::HostPath(drive_.Folder());
    server_ = root_ / "servidor";
    key_.emplace(ReleaseSigningKey::Generate((root_ / "chave.pem").string()));
    const std::pair<const char*, std::string> environment[] = {
        {"RIZUVIVA_RELEASE_CONFIG", (root_ / "rizuviva_release.ini").string()},
        {"RIZUVIVA_RELEASE_DB_SERVER", test::Service("RIZUVIVA_TEST_MARIADB_HOST") + ":" +
                                           test::Service("RIZUVIVA_TEST_MARIADB_PORT")},
        {"RIZUVIVA_RELEASE_DB_NAME", test::Service("RIZUVIVA_TEST_MARIADB_DATABASE")},
        {"RIZUVIVA_RELEASE_DB_USER", test::Service("RIZUVIVA_TEST_MARIADB_USER")},
        {"RIZUVIVA_RELEASE_DB_PASSWORD", test::Service("RIZUVIVA_TEST_MARIADB_PASSWORD")},
        {"RIZUVIVA_RELEASE_PUBLIC_KEY", desk::Hex(key_->PublicPoint())},
        {"RIZUVIVA_RELEASE_SERVER_FOLDER", server_.string()},
    };
    for (const auto& [name, value] : environment) {
      setenv(name, value.c_str(), 1);
      set_.push_back(name);
    }
    // What the server holds before: an older version of the channel and a folder of another.
    test::WriteTree(server_, {{std::string(kChannel) + "/Rizuviva_launcher.exe", "launcher 1.0"},
                              {"Outro/antigo.txt", "de outro canal"},
                              {"ListaArquivosInstallTudo.txt", "Rizuviva_launcher.exe\r\n"}});
    Sql("delete from versoes where programa = -1");
    Sql("delete from versoes_clientes where prog_id = -1");
    Sql("delete from ruvelina_lojas where cnpj = '11222333000181'");
    Sql("delete from auditoria_publicacao");
    Sql("insert into versoes (programa, versao, cancelado, quantidade_dia) values (-1, 1.0, false, "
        "0)");
  }

  // This also runs after a skipped SetUp, when the list is still empty. A test that sets further
  // variables must add their names to the list, or they reach the tests after it.
  void TearDown() override {
    for (const char* name : set_) unsetenv(name);
  }

  static Outcome Desk(const std::vector<std::string>& arguments, const std::string& input = "") {
    return test::RunProgram(RZ_DESK_BINARY, arguments, input);
  }

  static void Sql(const std::string& sql) { test::ReleaseSql(sql); }
  static std::vector<std::string> Rows(const std::string& sql,
                                       const std::vector<std::string>& columns) {
    return test::ReleaseRows(sql, columns);
  }

  // The order by version makes the list comparable as a whole. A null release moment shows as
  // empty text between two bars.
  static std::vector<std::string> VersionRows() {
    return Rows(
        "select versao, cancelado, data_release, quantidade_dia from versoes where "
        "programa = -1 order by versao",
        {"versao", "cancelado", "data_release", "quantidade_dia"});
  }

  // Ordered by id, so the rows stand in the order they were written. A column that an action has
  // no value for stays empty: a publication ends in "|1.1|" because it concerns no CNPJ.
  static std::vector<std::string> AuditRows() {
    return Rows(
        "select quem, origem, acao, programa, versao, cnpj from auditoria_publicacao order by id",
        {"quem", "origem", "acao", "programa", "versao", "cnpj"});
  }

  // A release tree of the test's channel with the file listing, the tools, and another channel
  // that is not published with it.
  fs::path Tree(const std::string& name, const std::string& launcher,
                const std::string& version = "1.1") {
    const fs::path tree = root_ / name;
    test::WriteTree(
        tree, {{"ListaArquivosInstallTudo.txt", "Rizuviva_launcher.exe\r\nPDV\\rizuviva.exe\r\n"},
               {std::string(kChannel) + "/Rizuviva_launcher.exe", launcher},
               {std::string(kChannel) + "/PDV/rizuviva.exe", "ponto de venda"},
               {"Beta/Rizuviva_launcher.exe", "beta"},
               {"Beta/PDV/rizuviva.exe", "beta"},
               {"Ferramentas/7z.exe", "7-Zip"}});
    desk::SignReleaseTree(tree, *key_, {version, std::nullopt}, {}, [](const std::string&) {});
    return tree;
  }

  // The release server's folder and its neighbours, as a test compares them.
  std::map<std::string, std::string> ServerSide() const {
    auto content = test::TreeContent(server_);
    for (const auto& entry : fs::directory_iterator(root_)) {
      const std::string name = entry.path().filename().string();
      // Beside the lock, the versions the desk keeps as the bases of the next patches.
      if (name.rfind(".servidor", 0) == 0 && name != ".servidor.publicando" &&
          name != ".servidor.versoes") {
        content["(ao lado) " + name] = "";
      }
    }
    return content;
  }

  test::ScratchDrive drive_;
  fs::path root_;
  fs::path server_;
  // Optional because the key is made only once SetUp knows that the services are there.
  std::optional<ReleaseSigningKey> key_;
  std::vector<const char*> set_;
};

TEST_F(DeskCommandLineTest, ABrokenTreeIsRefusedWithAClearLineAndNothingIsPublished) {
  const fs::path tree = Tree("arvore", "launcher 1.1");
  // Overwrites a file after signing with text of the same length, 14 bytes, so its size gives
  // nothing away and only the hash can tell the difference.
  test::WriteTree(tree, {{std::string(kChannel) + "/PDV/rizuviva.exe", "ponto de VENDA"}});
  const auto server = ServerSide();
  const auto rows = VersionRows();

  const Outcome check = Desk({"check", tree.string()});
  EXPECT_EQ(check.code, 1) << check.output;
  EXPECT_NE(check.output.find("recusado: Teste\\PDV\\rizuviva.exe: SHA-256 difere do manifesto"),
            std::string::npos)
      << check.output;

  // Publishing checks the tree by itself and does not rely on an earlier check command. The
  // refusal has to come before the server's folder, the version rows or the audit are touched,
  // which the comparisons below establish.
  const Outcome publish =
      Desk({"publish", tree.string(), "--channel", kChannel, "--version", "1.1"});
  EXPECT_EQ(publish.code, 1) << publish.output;
  EXPECT_NE(publish.output.find("recusado: Teste\\PDV\\rizuviva.exe: SHA-256 difere do manifesto"),
            std::string::npos)
      << publish.output;
  EXPECT_NE(publish.output.find("árvore recusada: 1 problema(s); nada foi publicado"),
            std::string::npos)
      << publish.output;
  EXPECT_EQ(ServerSide(), server);
  EXPECT_EQ(VersionRows(), rows);
  EXPECT_EQ(AuditRows(), std::vector<std::string>{});
}

// The server's folder setting pointing at a folder that holds something else (the machine's
// root, someone's files) is refused before anything is linked or exchanged there; an empty
// folder takes its first release.
TEST_F(DeskCommandLineTest, AServerFolderThatHoldsNoReleaseIsRefused) {
  const fs::path tree = Tree("arvore", "launcher 1.1");
  const fs::path other = root_ / "documentos";
  test::WriteTree(other, {{"bin/ls", "programa"}, {"notas.txt", "do usuário"}});
  const auto before = test::TreeContent(other);
  const auto rows = VersionRows();
  for (const std::string& folder : {other.string(), std::string("/")}) {
    setenv("RIZUVIVA_RELEASE_SERVER_FOLDER", folder.c_str(), 1);
    const Outcome publish =
        Desk({"publish", tree.string(), "--channel", kChannel, "--version", "1.1"});
    EXPECT_EQ(publish.code, 1) << folder;
    EXPECT_NE(publish.output.find("não é a do servidor de publicação"), std::string::npos)
        << publish.output;
  }
  EXPECT_EQ(test::TreeContent(other), before);
  EXPECT_EQ(VersionRows(), rows);

  const fs::path empty = root_ / "novo-servidor";
  fs::create_directory(empty);
  setenv("RIZUVIVA_RELEASE_SERVER_FOLDER", empty.c_str(), 1);
  const Outcome first = Desk({"publish", tree.string(), "--channel", kChannel, "--version", "1.1"});
  EXPECT_EQ(first.code, 0) << first.output;
  EXPECT_EQ(test::ReadHostFile(empty / kChannel / "Rizuviva_launcher.exe"), "launcher 1.1");
}

// What the release database refuses is said in Portuguese with what to do, not in the server's
// English.
TEST_F(DeskCommandLineTest, DatabaseFailuresAreSaidWithWhatToDo) {
  const struct {
    const char* name;
    const char* value;
    const char* said;
    const char* raw;
  } cases[] = {
      {"RIZUVIVA_RELEASE_DB_PASSWORD", "senha errada",
       "recusou o usuário ou a senha: confira ReleaseDbUser e ReleaseDbPassword", "Access denied"},
      {"RIZUVIVA_RELEASE_DB_NAME", "rz_nao_existe", "confira ReleaseDbName", "Access denied"},
      {"RIZUVIVA_RELEASE_DB_SERVER", "127.0.0.1:1",
       "não foi possível conectar ao servidor do banco de lançamentos", "Can't connect"},
  };
  for (const auto& c : cases) {
    const std::string kept = getenv(c.name);
    setenv(c.name, c.value, 1);
    const Outcome status = Desk({"status"});
    setenv(c.name, kept.c_str(), 1);
    EXPECT_EQ(status.code, 1) << c.name;
    EXPECT_NE(status.output.find(c.said), std::string::npos) << status.output;
    EXPECT_EQ(status.output.find(c.raw), std::string::npos) << status.output;
  }
}

TEST_F(DeskCommandLineTest, APublishedTreeIsServedWholeAndItsRowOpensTheGate) {
  const fs::path tree = Tree("arvore", "launcher 1.1");
  EXPECT_EQ(Desk({"check", tree.string()}).output,
            "árvore conferida: 5 arquivos em 3 pastas, 1 listagens\n");
  const Outcome publish = Desk({"publish", tree.string(), "--channel", kChannel, "--version", "1.1",
                                "--quota", "5", "--at", "2030-01-02 03:04"});
  ASSERT_EQ(publish.code, 0) << publish.output;
  EXPECT_NE(publish.output.find("pasta Beta da árvore não publicada"), std::string::npos)
      << publish.output;

  const std::map<std::string, std::string> served = {
      {"ListaArquivosInstallTudo.txt", "Rizuviva_launcher.exe\r\nPDV\\rizuviva.exe\r\n"},
      {"Outro/antigo.txt", "de outro canal"},
      {"Teste/Rizuviva_launcher.exe", "launcher 1.1"},
      {"Teste/PDV/rizuviva.exe", "ponto de venda"},
      {"Teste/manifesto.txt", test::ReadHostFile(tree / kChannel / "manifesto.txt")},
      {"Teste/manifesto.sig", test::ReadHostFile(tree / kChannel / "manifesto.sig")},
      {"Ferramentas/7z.exe", "7-Zip"},
      {"Ferramentas/manifesto.txt", test::ReadHostFile(tree / "Ferramentas" / "manifesto.txt")},
      {"Ferramentas/manifesto.sig", test::ReadHostFile(tree / "Ferramentas" / "manifesto.sig")},
      // What the publication replaced, kept for its withdrawal.
      {"(ao lado) .servidor.anteriores", ""},
  };
  EXPECT_EQ(ServerSide(), served);
  EXPECT_EQ(VersionRows(), (std::vector<std::string>{"1|0||0", "1.1|0|2030-01-02 03:04:00|5"}));
  // On a database with places the new version's registrations take them; the older one is
  // still counted.
  EXPECT_EQ(Rows("select versao, cota_por_vagas from versoes where programa = -1 order by versao",
                 {"versao", "cota_por_vagas"}),
            (std::vector<std::string>{"1|0", "1.1|1"}));
  EXPECT_EQ(AuditRows(), std::vector<std::string>{platform::posix::CurrentUserName() +
                                                  "|linha de comando|publicar|-1|1.1|"});

  // The same version again, or an older one, would never be the one the gate takes.
  const auto before = ServerSide();
  for (const char* version : {"1.1", "1.05"}) {
    const Outcome again = Desk({"publish", Tree("outra", "launcher x", version).string(),
                                "--channel", kChannel, "--version", version});
    EXPECT_EQ(again.code, 1) << version;
    EXPECT_NE(again.output.find("não é maior que a mais recente do programa -1 (1.1)"),
              std::string::npos)
        << again.output;
    EXPECT_EQ(ServerSide(), before) << version;
  }
  // A tree signed for another version than the one published would be refused by every till.
  const Outcome mismatched = Desk({"publish", Tree("terceira", "launcher 1.2").string(),
                                   "--channel", kChannel, "--version", "1.2"});
  EXPECT_EQ(mismatched.code, 1);
  EXPECT_NE(mismatched.output.find("o manifesto de Teste é da versão 1.1, não da 1.2"),
            std::string::npos)
      << mismatched.output;
  EXPECT_EQ(ServerSide(), before);
}

// With the signing key, a publication adds the patches of its changed files from the versions
// published before, and the check proves each against the base the desk kept.
TEST_F(DeskCommandLineTest, APublicationWithTheKeyServesPatchesThatTheCheckProves) {
  std::string launcher;
  std::uint32_t state = 12345;
  for (int i = 0; i < 20000; ++i) {
    state = state * 1103515245 + 12345;
    launcher += static_cast<char>('a' + (state >> 16) % 26);
  }
  ASSERT_EQ(Desk({"publish", Tree("arvore", launcher).string(), "--channel", kChannel, "--version",
                  "1.1"})
                .code,
            0);
  std::string changed = launcher;
  changed.replace(9000, 5, "NOVO!");
  const Outcome publish =
      Desk({"publish", Tree("nova", changed, "1.2").string(), "--channel", kChannel, "--version",
            "1.2", "--key", (root_ / "chave.pem").string()});
  ASSERT_EQ(publish.code, 0) << publish.output;
  EXPECT_NE(publish.output.find("correção de Rizuviva_launcher.exe a partir da versão 1.1: "),
            std::string::npos)
      << publish.output;
  EXPECT_NE(publish.output.find("1 correções: "), std::string::npos) << publish.output;
  const std::string patch = PatchPath(platform::Sha256(launcher), "Rizuviva_launcher.exe");
  std::string hostPatch = patch;
  std::replace(hostPatch.begin(), hostPatch.end(), '\\', '/');
  ASSERT_TRUE(fs::exists(server_ / kChannel / hostPatch)) << publish.output;
  EXPECT_LT(fs::file_size(server_ / kChannel / hostPatch), 1000u);
  EXPECT_NE(test::ReadHostFile(server_ / kChannel / "manifesto.txt").find(patch),
            std::string::npos);

  // The folder of another channel that the test's server starts with has no manifest of its own.
  fs::remove_all(server_ / "Outro");
  const Outcome check = Desk({"check", server_.string()});
  EXPECT_EQ(check.code, 0) << check.output;
  EXPECT_NE(check.output.find(", 1 correções reproduzem seus arquivos"), std::string::npos)
      << check.output;

  // A patch signed as it lies but that makes other bytes than the file it patches.
  const fs::path kept = root_ / ".servidor.versoes" / kChannel / "1.1" / "Rizuviva_launcher.exe";
  test::WriteTree(root_ / "outra", {{"nova", changed + "!"}});
  platform::MakePatch(platform::posix::WindowsPathOf(kept.string()),
                      platform::posix::WindowsPathOf((root_ / "outra" / "nova").string()),
                      platform::posix::WindowsPathOf((server_ / kChannel / hostPatch).string()),
                      19);
  ASSERT_EQ(Desk({"sign", "--key", (root_ / "chave.pem").string(), "--version", "1.2",
                  server_.string(), kChannel})
                .code,
            0);
  const Outcome other = Desk({"check", server_.string()});
  EXPECT_EQ(other.code, 1) << other.output;
  EXPECT_NE(other.output.find("Teste\\" + patch + ": não reproduz Rizuviva_launcher.exe"),
            std::string::npos)
      << other.output;

  // The base the desk kept is what the patch is proven against.
  test::WriteTree(root_ / ".servidor.versoes" / kChannel / "1.1",
                  {{"Rizuviva_launcher.exe", changed}});
  const Outcome spoiled = Desk({"check", server_.string()});
  EXPECT_EQ(spoiled.code, 1) << spoiled.output;
  EXPECT_NE(
      spoiled.output.find("Teste\\" + patch + ": nenhuma versão publicada guardada tem a base"),
      std::string::npos)
      << spoiled.output;
}

// A dry run checks everything a publication checks and changes nothing.
TEST_F(DeskCommandLineTest, ADryRunChecksAndPublishesNothing) {
  const fs::path tree = Tree("arvore", "launcher 1.1");
  const auto server = ServerSide();
  const auto rows = VersionRows();
  const Outcome dry =
      Desk({"publish", tree.string(), "--channel", kChannel, "--version", "1.1", "--simular"});
  EXPECT_EQ(dry.code, 0) << dry.output;
  EXPECT_NE(dry.output.find("simulação: a versão 1.1 do programa -1 seria publicada; nada foi "
                            "publicado"),
            std::string::npos)
      << dry.output;
  EXPECT_EQ(ServerSide(), server);
  EXPECT_EQ(VersionRows(), rows);
  EXPECT_EQ(AuditRows(), std::vector<std::string>{});
  // What a publication would refuse, the dry run refuses as well.
  const Outcome mismatched =
      Desk({"publish", tree.string(), "--channel", kChannel, "--version", "1.2", "--simular"});
  EXPECT_EQ(mismatched.code, 1) << mismatched.output;
}

// The database refuses the row after the server's folder was exchanged: the folder goes back.
TEST_F(DeskCommandLineTest, ARowTheDatabaseRefusesPutsTheServersFolderBack) {
  Sql("drop trigger if exists recusa_versao_teste");
  Sql("create trigger recusa_versao_teste before insert on versoes for each row begin if "
      "new.programa = -1 and new.versao = 66.6 then signal sqlstate '45000' set message_text = "
      "'recusada pelo teste'; end if; end");
  const auto server = ServerSide();
  const Outcome publish = Desk({"publish", Tree("arvore", "launcher 66.6", "66.6").string(),
                                "--channel", kChannel, "--version", "66.6"});
  Sql("drop trigger recusa_versao_teste");
  EXPECT_EQ(publish.code, 1) << publish.output;
  EXPECT_NE(publish.output.find("recusada pelo teste"), std::string::npos) << publish.output;
  EXPECT_NE(publish.output.find("nada foi publicado"), std::string::npos) << publish.output;
  EXPECT_EQ(ServerSide(), server);
  EXPECT_EQ(VersionRows(), std::vector<std::string>{"1|0||0"});
  EXPECT_EQ(AuditRows(), std::vector<std::string>{});
}

// One publication at a time; what one that was cut short left beside the server's folder goes.
TEST_F(DeskCommandLineTest, APublicationUnderWayKeepsAnotherOut) {
  const fs::path tree = Tree("arvore", "launcher 1.1");
  {
    const auto held = platform::posix::FileLock::TryTake((root_ / ".servidor.publicando").string());
    ASSERT_TRUE(held);
    const Outcome publish =
        Desk({"publish", tree.string(), "--channel", kChannel, "--version", "1.1"});
    EXPECT_EQ(publish.code, 1);
    EXPECT_NE(publish.output.find("outra publicação está em andamento"), std::string::npos)
        << publish.output;
  }
  test::WriteTree(root_ / ".servidor.novo-0a0b0c0d0e0f", {{"Teste/meio.exe", "metade"}});
  const Outcome publish =
      Desk({"publish", tree.string(), "--channel", kChannel, "--version", "1.1"});
  EXPECT_EQ(publish.code, 0) << publish.output;
  EXPECT_NE(publish.output.find("de uma publicação interrompida"), std::string::npos)
      << publish.output;
  EXPECT_FALSE(fs::exists(root_ / ".servidor.novo-0a0b0c0d0e0f"));
  EXPECT_EQ(test::ReadHostFile(server_ / kChannel / "Rizuviva_launcher.exe"), "launcher 1.1");
}

TEST_F(DeskCommandLineTest, CancelPinUnpinAndStatusChangeWhatTheGateReads) {
  const std::string user = platform::posix::CurrentUserName();
  Sql("insert into versoes_clientes (pc_id, prog_id, versao, data) values ('A', -1, 1.0, NOW()), "
      "('B', -1, 1.0, NOW()), ('C', -1, 1.0, NOW() - INTERVAL 1 DAY)");
  // The store module's versions that a shop can be pinned at.
  Sql("delete from versoes where programa = 2");
  Sql("insert into versoes (programa, versao, cancelado, quantidade_dia) values (2, 2.4, false, "
      "0), (2, 2.5, false, 0)");
  const struct {
    const char* name;
    std::vector<std::string> arguments;
    int code;
    const char* output;
  } steps[] = {
      {"cancel",
       {"cancel", "--channel", kChannel, "--version", "1"},
       0,
       "versão 1 do programa -1 cancelada\n"},
      {"cancel again",
       {"cancel", "--program", "-1", "--version", "1"},
       1,
       "erro: a versão 1 do programa -1 já está cancelada\n"},
      {"cancel what is not there",
       {"cancel", "--program", "-1", "--version", "9"},
       1,
       "erro: a versão 9 do programa -1 não existe\n"},
      {"pin a shop without a row",
       {"pin", "11.222.333/0001-81", "2.4"},
       0,
       "loja 11222333000181 fixada na versão 2.4\n"},
      {"pin it higher",
       {"pin", "11222333000181", "2.5"},
       0,
       "loja 11222333000181 fixada na versão 2.5\n"},
      {"a CNPJ whose check digits are wrong",
       {"pin", "11.222.333/0001-80", "2.5"},
       1,
       "erro: CNPJ com dígitos verificadores errados: 11.222.333/0001-80\n"},
      {"a version the store module never had",
       {"pin", "11222333000181", "2.6"},
       1,
       "erro: a versão 2.6 não existe para o módulo de loja (programa 2)\n"},
      {"a CNPJ short of a digit",
       {"pin", "1122233300018", "2.5"},
       1,
       "erro: CNPJ sem 14 dígitos: 1122233300018\n"},
      {"unpin",
       {"unpin", "11222333000181"},
       0,
       "loja 11222333000181 liberada para a versão mais recente\n"},
  };
  for (const auto& step : steps) {
    const Outcome outcome = Desk(step.arguments);
    EXPECT_EQ(outcome.code, step.code) << step.name << ": " << outcome.output;
    EXPECT_EQ(outcome.output, step.output) << step.name;
  }
  EXPECT_EQ(VersionRows(), std::vector<std::string>{"1|1||0"});
  EXPECT_EQ(Rows("select v_fixa from ruvelina_lojas where cnpj = '11222333000181'", {"v_fixa"}),
            std::vector<std::string>{"0"});
  EXPECT_EQ(AuditRows(),
            (std::vector<std::string>{user + "|linha de comando|cancelar|-1|1|",
                                      user + "|linha de comando|fixar|2|2.4|11222333000181",
                                      user + "|linha de comando|fixar|2|2.5|11222333000181",
                                      user + "|linha de comando|liberar|2||11222333000181"}));

  const Outcome status = Desk({"status"});
  EXPECT_EQ(status.code, 0);
  const std::vector<std::string> today =
      Rows("select date_format(curdate(), '%d/%m/%Y') as d", {"d"});
  const std::vector<std::string> yesterday =
      Rows("select date_format(curdate() - interval 1 day, '%d/%m/%Y') as d", {"d"});
  EXPECT_NE(status.output.find("Programa -1 (outros canais)\n"), std::string::npos)
      << status.output;
  EXPECT_NE(status.output.find("1       imediata   sem limite  cancelada  -                 " +
                               yesterday[0] + ": 1, " + today[0] + ": 2"),
            std::string::npos)
      << status.output;

  // A version whose registrations take places counts its places: one of the two registrations
  // of today lost its place (an administrator emptied it by hand).
  Sql("insert into versoes (programa, versao, cancelado, quantidade_dia, cota_por_vagas) values "
      "(-1, 1.5, false, 3, true)");
  Sql("insert into versoes_clientes (pc_id, prog_id, versao, data) values ('A', -1, 1.5, NOW()), "
      "('B', -1, 1.5, NOW())");
  Sql("delete from versoes_vagas where programa = -1 and versao = 1.5 and vaga = 1");
  const Outcome places = Desk({"status"});
  EXPECT_NE(places.output.find("1.5     imediata   3 por dia   ativa      -                 " +
                               today[0] + ": 1\n"),
            std::string::npos)
      << places.output;
}

TEST_F(DeskCommandLineTest, CommandLinesThatAreNotUnderstood) {
  const struct {
    const char* name;
    std::vector<std::string> arguments;
  } cases[] = {
      {"no command", {}},
      {"an unknown command", {"publicar"}},
      {"publish without a version", {"publish", "x", "--channel", kChannel}},
      {"a channel of another program code",
       {"cancel", "--channel", "Estavel", "--program", "1", "--version", "2"}},
      {"a moment that does not exist",
       {"publish", "x", "--channel", kChannel, "--version", "2", "--at", "2030-02-30 10:00"}},
      {"a negative quota",
       {"publish", "x", "--channel", kChannel, "--version", "2", "--quota", "-1"}},
      {"an option of another command", {"status", "--quota", "3"}},
      // A version as the vendor would not write it: the gate compares numbers, the vendor texts.
      {"a version with a blank after it",
       {"publish", "x", "--channel", kChannel, "--version", "2.6 "}},
      {"a version with a blank before it",
       {"publish", "x", "--channel", kChannel, "--version", " 2.7"}},
      {"a version with an exponent", {"publish", "x", "--channel", kChannel, "--version", "3e0"}},
      {"a version with a comma", {"cancel", "--channel", kChannel, "--version", "2,5"}},
  };
  for (const auto& c : cases) {
    const Outcome outcome = Desk(c.arguments);
    EXPECT_EQ(outcome.code, 2) << c.name << ": " << outcome.output;
    EXPECT_NE(outcome.output.find("uso: rizuviva_release"), std::string::npos) << c.name;
  }
}

// The settings hold the release database's password and the private key signs releases: either
// readable or writable by another account, or of another account, is refused with a line that
// says what to do.
TEST_F(DeskCommandLineTest, SecretsThatOtherAccountsCouldReadOrChangeAreRefused) {
  const fs::path settings = root_ / "rizuviva_release.ini";
  std::ofstream(settings, std::ios::binary) << "";  // the settings come from the environment here
  fs::permissions(settings, fs::perms::owner_read | fs::perms::owner_write);
  const fs::path key = root_ / "chave-aberta.pem";
  ASSERT_EQ(Desk({"keygen", key.string()}).code, 0);
  const fs::path tree = Tree("arvore", "launcher 1.1");
  const struct {
    const char* name;
    fs::path file;
    fs::perms mode;
    bool otherOwner;
    std::vector<std::string> arguments;
    const char* refusal;
  } cases[] = {
      {"settings others may read",
       settings,
       fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
           fs::perms::others_read,
       false,
       {"status"},
       "pode ser lido ou alterado por outras contas (modo 0644)"},
      {"a key its group may read",
       key,
       fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read,
       false,
       {"sign", "--key", key.string(), tree.string()},
       "pode ser lido ou alterado por outras contas (modo 0640)"},
      {"a key of another account",
       key,
       fs::perms::owner_read | fs::perms::owner_write,
       true,
       {"sign", "--key", key.string(), tree.string()},
       "é de outra conta (uid 65534)"},
  };
  for (const auto& c : cases) {
    if (c.otherOwner && geteuid() != 0) continue;  // only root gives a file away
    fs::permissions(c.file, c.mode);
    if (c.otherOwner) {
      ASSERT_EQ(chown(c.file.c_str(), 65534, 65534), 0) << c.name;
    }
    const Outcome refused = Desk(c.arguments);
    EXPECT_EQ(refused.code, 1) << c.name << ": " << refused.output;
    EXPECT_NE(refused.output.find(c.refusal), std::string::npos)
        << c.name << ": " << refused.output;
    if (c.otherOwner) {
      ASSERT_EQ(chown(c.file.c_str(), geteuid(), getegid()), 0);
    }
    fs::permissions(c.file, fs::perms::owner_read | fs::perms::owner_write);
  }
  EXPECT_EQ(Desk({"sign", "--key", key.string(), tree.string()}).code, 0);
}

TEST_F(DeskCommandLineTest, KeysAndPagePasswords) {
  const std::string key = (root_ / "nova.pem").string();
  const Outcome made = Desk({"keygen", key});
  ASSERT_EQ(made.code, 0) << made.output;
  const std::string publicKey = made.output.substr(0, made.output.find('\n'));
  EXPECT_EQ(publicKey.size(), 130u);
  EXPECT_EQ(Desk({"public-key", key}).output, publicKey + "\n");
  const Outcome again = Desk({"keygen", key});
  EXPECT_EQ(again.code, 1);
  EXPECT_NE(again.output.find("nunca é sobrescrita"), std::string::npos);

  // The page's password is kept as a salted hash in the settings, readable by their owner only.
  const fs::path settings = root_ / "rizuviva_release.ini";
  EXPECT_EQ(Desk({"password", "ana"}, "segredo forte\nsegredo forte\n").code, 0);
  EXPECT_EQ(Desk({"password", "ana"}, "um\noutro\n").code, 1);
  const Outcome shortOne = Desk({"password", "ana"}, "açaí e pão\naçaí e pão\n");  // 10 letters
  EXPECT_EQ(shortOne.code, 1);
  EXPECT_NE(shortOne.output.find("senha curta: use pelo menos 12 caracteres"), std::string::npos)
      << shortOne.output;
  const std::string text = test::ReadHostFile(settings);
  EXPECT_EQ(text.find("segredo"), std::string::npos);
  const size_t at = text.find("ana=");
  ASSERT_NE(at, std::string::npos) << text;
  const std::string hash = text.substr(at + 4, text.find('\n', at) - at - 4);
  EXPECT_TRUE(desk::PasswordMatches("segredo forte", hash));
  EXPECT_FALSE(desk::PasswordMatches("segredo fraco", hash));
  EXPECT_EQ(fs::status(settings).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
}

// The page leaves this machine only over TLS; over TLS its cookie is for TLS only as well.
TEST_F(DeskCommandLineTest, ThePageLeavesThisMachineOnlyOverTls) {
  ASSERT_EQ(Desk({"password", "ana"}, "senha da ana\nsenha da ana\n").code, 0);
  setenv("RIZUVIVA_SERVE_ADDRESS", "0.0.0.0", 1);
  set_.push_back("RIZUVIVA_SERVE_ADDRESS");
  const Outcome open = Desk({"serve"});
  EXPECT_EQ(open.code, 1);
  EXPECT_NE(open.output.find("exige HTTPS"), std::string::npos) << open.output;
  // A name that merely starts like the loopback's addresses is a name like any other.
  setenv("RIZUVIVA_SERVE_ADDRESS", "127.evil", 1);
  const Outcome lookalike = Desk({"serve"});
  EXPECT_EQ(lookalike.code, 1);
  EXPECT_NE(lookalike.output.find("exige HTTPS"), std::string::npos) << lookalike.output;

  const std::string port = std::to_string(RZ_DESK_PAGE_PORT);
  const fs::path certificate = root_ / "pagina.crt";
  const fs::path key = root_ / "pagina.key";
  ASSERT_EQ(
      std::system(("openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes "
                   "-days 1 -subj /CN=127.0.0.1 -keyout " +
                   ShellQuoted(key) + " -out " + ShellQuoted(certificate) + " >/dev/null 2>&1")
                      .c_str()),
      0);
  const std::pair<const char*, std::string> tls[] = {{"RIZUVIVA_SERVE_ADDRESS", "127.0.0.1"},
                                                     {"RIZUVIVA_SERVE_PORT", port},
                                                     {"RIZUVIVA_SERVE_CERTIFICATE", certificate},
                                                     {"RIZUVIVA_SERVE_KEY", key}};
  for (const auto& [name, value] : tls) {
    setenv(name, value.c_str(), 1);
    set_.push_back(name);
  }
  const fs::path pidFile = root_ / "pagina.pid";
  std::system((ShellQuoted(RZ_DESK_BINARY) + " serve >" + ShellQuoted(root_ / "pagina.log") +
               " 2>&1 & echo $! >" + ShellQuoted(pidFile))
                  .c_str());
  pid_t pid = 0;
  std::ifstream(pidFile) >> pid;
  ASSERT_GT(pid, 0);
  const std::string login = "curl -s --cacert " + ShellQuoted(certificate) +
                            " --retry 50 --retry-delay 1 --retry-connrefused -D - -o /dev/null "
                            "--data 'usuario=ana&senha=senha+da+ana' https://127.0.0.1:" +
                            port + "/entrar";
  FILE* pipe = popen(login.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string headers;
  char buffer[4096];
  while (const size_t got = fread(buffer, 1, sizeof buffer, pipe)) headers.append(buffer, got);
  pclose(pipe);
  EXPECT_NE(headers.find("HTTP/1.1 303"), std::string::npos) << headers;
  EXPECT_NE(headers.find("; Path=/; HttpOnly; SameSite=Strict; Secure\r\n"), std::string::npos)
      << headers;
  EXPECT_NE(std::system(("curl -sf http://127.0.0.1:" + port + "/entrar >/dev/null").c_str()), 0);
  // A browser sent here under another name (DNS rebinding) gets nothing of the page.
  const std::string rebound = "curl -s --cacert " + ShellQuoted(certificate) +
                              " -o /dev/null -w '%{http_code}' -H 'Host: fornecedor.example' "
                              "https://127.0.0.1:" +
                              port + "/entrar";
  FILE* answer = popen(rebound.c_str(), "r");
  ASSERT_NE(answer, nullptr);
  std::string code;
  while (const size_t got = fread(buffer, 1, sizeof buffer, answer)) code.append(buffer, got);
  pclose(answer);
  EXPECT_EQ(code, "421");
  kill(pid, SIGTERM);
  EXPECT_TRUE(test::Eventually([pid] { return kill(pid, 0) != 0; }));
  EXPECT_EQ(test::ReadHostFile(root_ / "pagina.log").find("senha da ana"), std::string::npos);
}

// Steering a version under way: each change is what the gate reads next, goes through the rules
// (a halt twice, a negative quota), and leaves its audit row with what it changed.
TEST_F(DeskCommandLineTest, SteeringChangesWhatTheGateReadsWithItsAuditRow) {
  Sql("delete from resultados_caixas");
  const std::vector<std::string> version = {"--program", "-1", "--version", "1"};
  const auto run = [&](const std::string& command, std::vector<std::string> extra = {}) {
    std::vector<std::string> arguments = {command};
    arguments.insert(arguments.end(), version.begin(), version.end());
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    return Desk(arguments);
  };
  const auto steering = [] {
    return Rows(
        "select cancelado, suspensa, coalesce(suspensa_motivo, '') as m, quantidade_dia, "
        "coalesce(data_release, '') as d, coalesce(limite_falhas, '') as l, "
        "coalesce(minimo_relatos, '') as n, relatos_desde is not null as r from versoes where "
        "programa = -1",
        {"cancelado", "suspensa", "m", "quantidade_dia", "d", "l", "n", "r"})[0];
  };

  Outcome halt = run("halt", {"--reason", "PDV fecha sozinho"});
  ASSERT_EQ(halt.code, 0) << halt.output;
  EXPECT_NE(halt.output.find("\"Atualização foi cancelada pelo servidor\""), std::string::npos);
  EXPECT_EQ(steering(), "1|1|PDV fecha sozinho|0||||0");
  halt = run("halt");
  EXPECT_EQ(halt.code, 1);
  EXPECT_NE(halt.output.find("já está suspensa"), std::string::npos) << halt.output;
  const Outcome status = Desk({"status"});
  EXPECT_NE(status.output.find("suspensa "), std::string::npos) << status.output;
  EXPECT_NE(status.output.find("  1 suspensa: PDV fecha sozinho\n"), std::string::npos)
      << status.output;

  ASSERT_EQ(run("resume").code, 0);
  EXPECT_EQ(steering(), "0|0||0||||1");
  EXPECT_EQ(run("resume").code, 1);
  ASSERT_EQ(run("quota", {"--quota", "7"}).code, 0);
  EXPECT_EQ(run("quota", {"--quota", "-1"}).code, 2);
  EXPECT_EQ(run("quota", {"--quota", "7"}).code, 1) << "nothing to change";
  ASSERT_EQ(run("schedule", {"--at", "2030-01-02 03:04"}).code, 0);
  ASSERT_EQ(run("threshold", {"--percent", "25", "--minimum", "8"}).code, 0);
  EXPECT_EQ(steering(), "0|0||7|2030-01-02 03:04:00|0.25|8|1");
  ASSERT_EQ(run("schedule", {"--at", "imediata"}).code, 0);
  ASSERT_EQ(run("threshold", {"--percent", "0"}).code, 0);
  EXPECT_EQ(steering(), "0|0||7||||1");
  // A version that does not exist changes nothing.
  const Outcome missing = Desk({"halt", "--program", "-1", "--version", "9"});
  EXPECT_EQ(missing.code, 1);
  EXPECT_NE(missing.output.find("não existe"), std::string::npos) << missing.output;

  const std::string who = platform::posix::CurrentUserName() + "|linha de comando|";
  EXPECT_EQ(Rows("select quem, origem, acao, detalhe from auditoria_publicacao order by id",
                 {"quem", "origem", "acao", "detalhe"}),
            (std::vector<std::string>{who + "suspender|PDV fecha sozinho",
                                      who + "retomar|estava suspensa: PDV fecha "
                                            "sozinho",
                                      who + "cota|de sem limite para 7 por dia",
                                      who + "liberacao|de imediata para 02/01/2030 03:04",
                                      who + "limite|de nenhum para 25% com ao menos 8 relatos",
                                      who + "liberacao|de 02/01/2030 03:04 para imediata",
                                      who + "limite|de 25% com ao menos 8 relatos para nenhum"}));
}

// The automatic halt (vigiar): a version whose reverted or failed reports reach its threshold,
// once at least the minimum of reports are in, is halted with an audit row that names the rule and
// the figures; after a resume only the reports from then on count.
TEST_F(DeskCommandLineTest, VigiarHaltsAVersionWhoseReportsCrossItsThreshold) {
  Sql("delete from resultados_caixas");
  ASSERT_EQ(
      Desk({"threshold", "--program", "-1", "--version", "1", "--percent", "50", "--minimum", "4"})
          .code,
      0);
  const auto report = [](const std::string& outcome, int count) {
    for (int i = 0; i < count; ++i) {
      Sql("insert into resultados_caixas (quando, pc_id, programa, canal, versao_antes, "
          "versao_depois, versao_alvo, resultado, motivo, duracao_ms, versao_launcher) values "
          "(NOW(), 'MAQUINA" +
          outcome + std::to_string(i) + "', -1, 'Teste', 0.9, 0.9, 1, '" + outcome +
          "', 'Erro ao baixar arquivo', 10, '1.0')");
    }
  };
  const auto cancelled = [] {
    return Rows("select cancelado, suspensa from versoes where programa = -1",
                {"cancelado", "suspensa"})[0];
  };
  report("atualizada", 2);
  report("revertida", 1);
  report("cota", 5);  // not a try of the version
  Outcome watch = Desk({"vigiar"});
  ASSERT_EQ(watch.code, 0) << watch.output;
  EXPECT_EQ(watch.output, "nenhuma versão passou do seu limite de falhas\n");
  EXPECT_EQ(cancelled(), "0|0") << "3 tries are fewer than 4";

  report("falhou", 1);
  watch = Desk({"vigiar"});
  ASSERT_EQ(watch.code, 0) << watch.output;
  EXPECT_NE(watch.output.find("suspensa: a versão 1 do programa -1: suspensão automática: 2 de 4 "
                              "máquinas com a atualização revertida ou com falha (50%); regra: ao "
                              "menos 50% com 4 máquinas ou mais"),
            std::string::npos)
      << watch.output;
  EXPECT_EQ(cancelled(), "1|1");
  EXPECT_EQ(Rows("select quem, acao from auditoria_publicacao where acao = 'suspensao_auto'",
                 {"quem", "acao"}),
            std::vector<std::string>{"regra automática|suspensao_auto"});
  EXPECT_EQ(Desk({"vigiar"}).output, "nenhuma versão passou do seu limite de falhas\n");

  ASSERT_EQ(Desk({"resume", "--program", "-1", "--version", "1"}).code, 0);
  EXPECT_EQ(Desk({"vigiar"}).output, "nenhuma versão passou do seu limite de falhas\n");
  EXPECT_EQ(cancelled(), "0|0") << "the reports before the resume do not count";

  // Machines, not reports: one till that reverts at every start, beside three that updated,
  // is one failure in four, whatever it reports.
  for (const auto& [machine, outcome] :
       std::vector<std::pair<std::string, std::string>>{{"TEIMOSA", "revertida"},
                                                        {"TEIMOSA", "revertida"},
                                                        {"TEIMOSA", "revertida"},
                                                        {"TEIMOSA", "revertida"},
                                                        {"A", "atualizada"},
                                                        {"B", "atualizada"},
                                                        {"C", "atualizada"}}) {
    Sql("insert into resultados_caixas (quando, pc_id, programa, canal, versao_antes, "
        "versao_depois, versao_alvo, resultado, duracao_ms, versao_launcher) values (NOW() + "
        "INTERVAL 2 SECOND, '" +
        machine + "', -1, 'Teste', 0.9, 0.9, 1, '" + outcome + "', 10, '1.0')");
  }
  EXPECT_EQ(Desk({"vigiar"}).output, "nenhuma versão passou do seu limite de falhas\n");
  EXPECT_EQ(cancelled(), "0|0");
}

// A mistaken publication is withdrawn: its row goes and the server serves what it replaced; a
// version a till has registered for is refused, and nothing changes.
TEST_F(DeskCommandLineTest, AMistakenPublicationIsWithdrawnUntilATillTakesIt) {
  Sql("delete from resultados_caixas");
  const auto before = test::TreeContent(server_);
  const fs::path tree = Tree("arvore", "launcher 1.1");
  // Published without a daily quota and released at once, tills may have taken it without a
  // trace: refused.
  ASSERT_EQ(Desk({"publish", tree.string(), "--channel", kChannel, "--version", "1.1"}).code, 0);
  const auto unseen = ServerSide();
  const Outcome open = Desk({"withdraw", "--channel", kChannel, "--version", "1.1"});
  EXPECT_EQ(open.code, 1);
  EXPECT_NE(open.output.find("liberada sem cota diária"), std::string::npos) << open.output;
  EXPECT_EQ(ServerSide(), unseen);
  Sql("delete from versoes where programa = -1 and versao = 1.1");
  Sql("delete from auditoria_publicacao");
  fs::remove_all(server_);
  test::WriteTree(server_, {{std::string(kChannel) + "/Rizuviva_launcher.exe", "launcher 1.0"},
                            {"Outro/antigo.txt", "de outro canal"},
                            {"ListaArquivosInstallTudo.txt", "Rizuviva_launcher.exe\r\n"}});
  fs::remove_all(root_ / ".servidor.versoes");
  fs::remove_all(root_ / ".servidor.anteriores");

  // With a quota every till let in is registered.
  ASSERT_EQ(
      Desk({"publish", tree.string(), "--channel", kChannel, "--version", "1.1", "--quota", "5"})
          .code,
      0);
  ASSERT_NE(test::TreeContent(server_), before);
  ASSERT_TRUE(fs::exists(root_ / ".servidor.versoes" / kChannel / "1.1"));

  const Outcome withdraw = Desk({"withdraw", "--channel", kChannel, "--version", "1.1"});
  ASSERT_EQ(withdraw.code, 0) << withdraw.output;
  EXPECT_EQ(test::TreeContent(server_), before);
  EXPECT_EQ(VersionRows(), std::vector<std::string>{"1|0||0"});
  EXPECT_EQ(AuditRows().back(),
            platform::posix::CurrentUserName() + "|linha de comando|retirar|-1|1.1|");
  EXPECT_FALSE(fs::exists(root_ / ".servidor.anteriores" / "-1" / "1.1"));
  EXPECT_FALSE(fs::exists(root_ / ".servidor.versoes" / kChannel / "1.1"))
      << "no base of the next version's patches";

  // Published again, and a till reported taking it: the withdrawal is refused and changes
  // nothing.
  ASSERT_EQ(Desk({"publish", tree.string(), "--channel", kChannel, "--version", "1.1"}).code, 0);
  Sql("insert into resultados_caixas (quando, pc_id, programa, canal, versao_antes, "
      "versao_depois, versao_alvo, resultado, duracao_ms, versao_launcher) values (NOW(), "
      "'MAQUINA', -1, 'Teste', 1, 1.1, 1.1, 'atualizada', 10, '1.0')");
  const auto served = ServerSide();
  const auto rows = VersionRows();
  const Outcome refused = Desk({"withdraw", "--channel", kChannel, "--version", "1.1"});
  EXPECT_EQ(refused.code, 1);
  EXPECT_NE(refused.output.find("suspenda-a em vez de retirá-la"), std::string::npos)
      << refused.output;
  EXPECT_EQ(ServerSide(), served);
  EXPECT_EQ(VersionRows(), rows);

  // Only the newest publication keeps what it replaced.
  const fs::path next = Tree("arvore-1.2", "launcher 1.2", "1.2");
  ASSERT_EQ(Desk({"publish", next.string(), "--channel", kChannel, "--version", "1.2"}).code, 0);
  std::vector<std::string> kept;
  for (const auto& entry : fs::directory_iterator(root_ / ".servidor.anteriores" / "-1")) {
    kept.push_back(entry.path().filename().string());
  }
  EXPECT_EQ(kept, std::vector<std::string>{"1.2"});

  // Another program's publication placed its own listings and tools after 1.2: putting back what
  // 1.2 replaced would take them away, so 1.2 is not withdrawn.
  Sql("delete from versoes where programa = 1 and versao = 9.1");
  Sql("delete from versoes_clientes where versao = 1.2");
  Sql("delete from resultados_caixas");
  Sql("update versoes set quantidade_dia = 5 where programa = -1 and versao = 1.2");
  Sql("delete from auditoria_publicacao where acao = 'cota'");
  const fs::path beta = Tree("arvore-beta", "beta 9.1", "9.1");
  ASSERT_EQ(
      Desk({"publish", beta.string(), "--channel", "Beta", "--version", "9.1", "--quota", "5"})
          .code,
      0);
  const auto afterBeta = ServerSide();
  const Outcome later = Desk({"withdraw", "--channel", kChannel, "--version", "1.2"});
  EXPECT_EQ(later.code, 1);
  EXPECT_NE(later.output.find("outra publicação (versão 9.1 do programa 1) veio depois"),
            std::string::npos)
      << later.output;
  EXPECT_EQ(ServerSide(), afterBeta);
  Sql("delete from versoes where programa = 1 and versao = 9.1");
}

}  // namespace
}  // namespace rz
