#include "desk/commands.h"

#include <algorithm>

#include <exception>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <optional>
#include <set>

#include "core/number_format.h"
#include "core/release_manifest.h"
#include "desk/command_line.h"
#include "desk/database_problem.h"
#include "desk/date_text.h"
#include "desk/desk_settings.h"
#include "desk/hex.h"
#include "desk/manifest_signing.h"
#include "desk/password_hash.h"
#include "desk/patches.h"
#include "desk/programs.h"
#include "desk/publish.h"
#include "desk/release_store.h"
#include "desk/status_table.h"
#include "desk/steering_commands.h"
#include "desk/tree_check.h"
#include "desk/web_server.h"
#include "platform/posix/release_signing_key.h"
#include "platform/posix/terminal_user.h"

namespace rz::desk {
namespace {

namespace fs = std::filesystem;

constexpr const char* kUsage =
    "uso: rizuviva_release [--config ARQUIVO] COMANDO ...\n"
    "  keygen CHAVE.pem                 cria o par de chaves de publicação; mostra a chave "
    "pública\n"
    "  public-key CHAVE.pem             mostra de novo a chave pública de uma chave privada\n"
    "  sign --key CHAVE.pem [--version V] [--number N] ÁRVORE [PASTA ...]\n"
    "                                   assina as pastas de uma árvore de publicação para a\n"
    "                                   versão V (sem --version, a que o manifesto já diz)\n"
    "  check ÁRVORE                     confere uma árvore como o launcher a conferiria\n"
    "  publish ÁRVORE --channel CANAL [--program N] --version V [--at 'AAAA-MM-DD HH:MM']\n"
    "          [--quota N] [--percent P --minimum N] [--simular] [--key CHAVE.pem]\n"
    "                                   confere, publica no servidor e registra a versão (com\n"
    "                                   --simular, só confere e diz o que publicaria; com\n"
    "                                   --key, junta as correções dos arquivos mudados a partir\n"
    "                                   das últimas versões publicadas e assina o canal de novo;\n"
    "                                   com --percent, o limite de falhas que a suspende)\n"
    "  cancel (--channel CANAL | --program N) --version V\n"
    "                                   cancela uma versão\n"
    "  pin CNPJ VERSÃO                  fixa uma loja do módulo numa versão\n"
    "  unpin CNPJ                       libera a loja para a versão mais recente\n"
    "  halt (--channel CANAL | --program N) --version V [--reason TEXTO]\n"
    "                                   suspende uma versão (os caixas a veem cancelada)\n"
    "  resume (--channel CANAL | --program N) --version V\n"
    "                                   retoma uma versão suspensa ou cancelada\n"
    "  quota (--channel CANAL | --program N) --version V --quota N\n"
    "                                   muda a cota diária (0: sem limite)\n"
    "  schedule (--channel CANAL | --program N) --version V --at 'AAAA-MM-DD HH:MM'|imediata\n"
    "                                   muda o momento de liberação\n"
    "  threshold (--channel CANAL | --program N) --version V --percent P [--minimum N]\n"
    "                                   limite de falhas que suspende a versão (0: nenhum)\n"
    "  withdraw (--channel CANAL | --program N) --version V\n"
    "                                   retira uma publicação que nenhum caixa registrou\n"
    "  vigiar                           suspende as versões que passaram do limite de falhas\n"
    "  status [--dias N] [--silencio N] versões, cotas, registros por dia e a frota de cada\n"
    "                                   programa\n"
    "  role USUÁRIO operador|leitor     o papel de um usuário da página\n"
    "  password USUÁRIO                 define a senha de um usuário da página\n"
    "  serve                            a página de acompanhamento\n";

// An absent key and a malformed one get separate messages. Both are runtime errors and not usage
// errors, because the fault lies in the settings file and the usage text would not help.
std::string PublicKeyOf(const DeskSettings& settings) {
  if (settings.releasePublicKey.empty()) {
    throw std::runtime_error("ReleasePublicKey não configurada (" + settings.file + ")");
  }
  const auto key = ParseReleasePublicKey(settings.releasePublicKey);
  if (!key) throw std::runtime_error("ReleasePublicKey inválida (" + settings.file + ")");
  return *key;
}

int Keygen(const Parsed& parsed) {
  Expect(parsed, 1, 1, {});
  const std::string& path = parsed.positional[0];
  // symlink_status does not follow links, so a link whose target is gone also counts as existing
  // and is refused.
  if (fs::exists(fs::symlink_status(path))) {
    throw std::runtime_error(path + " já existe; uma chave nunca é sobrescrita");
  }
  const auto key = platform::posix::ReleaseSigningKey::Generate(path);
  // Only the public key goes to standard output, which can therefore be redirected or copied
  // whole; the reminder about the private key goes to the error stream.
  Print(Hex(key.PublicPoint()));
  std::cerr << "Chave privada em " << path
            << ": guarde-a na máquina de publicação, nunca junto do launcher.\n";
  return 0;
}

int PublicKey(const Parsed& parsed) {
  Expect(parsed, 1, 1, {});
  Print(Hex(platform::posix::ReleaseSigningKey::Load(parsed.positional[0]).PublicPoint()));
  return 0;
}

int Sign(const Parsed& parsed) {
  Expect(parsed, 1, SIZE_MAX, {"key", "version", "number"});
  SigningRelease release;
  release.version = parsed.Option("version");
  if (release.version && !ParseManifestVersion(*release.version)) {
    throw UsageError("versão inválida: " + *release.version);
  }
  if (const auto number = parsed.Option("number")) {
    const bool digits = !number->empty() && number->size() <= 19 &&
                        number->find_first_not_of("0123456789") == std::string::npos &&
                        number->front() != '0';
    if (!digits) throw UsageError("número inválido: " + *number);
    release.number = std::stoull(*number);
  }
  const auto key = platform::posix::ReleaseSigningKey::Load(parsed.Required("key"));
  const std::vector<std::string> only(parsed.positional.begin() + 1, parsed.positional.end());
  SignReleaseTree(parsed.positional[0], key, release, only, Print);
  return 0;
}

// The flag only governs the ending about nothing having been published. Check passes true to leave
// it out, since it had no publication to call off.
int PrintRefusal(const TreeRefused& refusal, bool published) {
  for (const std::string& problem : refusal.Problems())
    std::cerr << "recusado: " << problem << "\n";
  std::cerr << refusal.what() << (published ? "" : "; nada foi publicado") << "\n";
  return 1;
}

int Check(const Parsed& parsed, const DeskSettings& settings) {
  Expect(parsed, 1, 1, {});
  // The patches' bases are the versions kept beside the release server's folder.
  const std::filesystem::path versions =
      settings.releaseServerFolder.empty()
          ? std::filesystem::path()
          : VersionsFolderOf(
                std::filesystem::absolute(settings.releaseServerFolder).lexically_normal());
  const TreeReport report = CheckReleaseTree(parsed.positional[0], PublicKeyOf(settings), versions);
  if (!report.Passed()) return PrintRefusal(TreeRefused(report.problems), true);
  Print("árvore conferida: " + std::to_string(report.files) + " arquivos em " +
        std::to_string(report.folders.size()) + " pastas, " +
        std::to_string(report.listings.size()) + " listagens" +
        (report.patches > 0
             ? ", " + std::to_string(report.patches) + " correções reproduzem seus arquivos"
             : ""));
  return 0;
}

int Publish(const Parsed& parsed, const DeskSettings& settings) {
  Expect(parsed, 1, 1,
         {"channel", "program", "version", "at", "quota", "percent", "minimum", "simular", "key"});
  Publication publication;
  if (const auto key = parsed.Option("key")) publication.signingKey = *key;
  if (const auto dryRun = parsed.Option("simular")) {
    if (*dryRun != "sim") throw UsageError("--simular não leva valor");
    publication.dryRun = true;
  }
  publication.tree = parsed.positional[0];
  publication.channel = parsed.Required("channel");
  publication.program = ParseProgram(parsed);
  publication.version = ParseVersion(parsed.Required("version"));
  if (auto at = parsed.Option("at")) {
    const auto moment = ParseMoment(*at);
    if (!moment) throw UsageError("--at inválido (AAAA-MM-DD HH:MM): " + *at);
    publication.releaseAt = *moment;
  }
  if (auto quota = parsed.Option("quota")) {
    const auto value = ParseInteger(*quota);
    if (!value || *value < 0) throw UsageError("--quota inválida: " + *quota);
    publication.dailyQuota = *value;
  }
  if (auto percent = parsed.Option("percent")) {
    const auto value = ParseInteger(*percent);
    if (!value || *value < 1 || *value > 100) throw UsageError("--percent inválida: " + *percent);
    const auto minimum = ParseInteger(parsed.Required("minimum"));
    if (!minimum || *minimum < 1) throw UsageError("--minimum inválida");
    publication.failureThreshold = *value / 100.0;
    publication.minimumReports = *minimum;
  }
  const std::string key = PublicKeyOf(settings);
  ReleaseStore store(settings.database);
  try {
    PublishTree(publication, settings.releaseServerFolder, key, store, CommandLineActor(), Print);
  } catch (const TreeRefused& refusal) {
    return PrintRefusal(refusal, false);
  } catch (const std::exception& error) {
    std::cerr << "erro: " << ProblemText(error) << "; nada foi publicado\n";
    return 1;
  }
  return 0;
}

int Cancel(const Parsed& parsed, const DeskSettings& settings) {
  Expect(parsed, 0, 0, {"channel", "program", "version"});
  // Program and version are both settled before the store is constructed; a faulty command line
  // changes nothing.
  const std::int32_t program = ParseProgram(parsed);
  const double version = ParseVersion(parsed.Required("version"));
  ReleaseStore store(settings.database);
  store.Cancel(program, version, CommandLineActor());
  Print("versão " + FormatNumber(version, ".") + " do programa " + std::to_string(program) +
        " cancelada");
  return 0;
}

int Pin(const Parsed& parsed, const DeskSettings& settings) {
  Expect(parsed, 2, 2, {});
  const double version = ParseVersion(parsed.positional[1]);
  ReleaseStore store(settings.database);
  store.Pin(parsed.positional[0], version, CommandLineActor());
  // The store receives the CNPJ as typed, while the message shows what CnpjDigits makes of it.
  Print("loja " + CnpjDigits(parsed.positional[0]) + " fixada na versão " +
        FormatNumber(version, "."));
  return 0;
}

int Unpin(const Parsed& parsed, const DeskSettings& settings) {
  Expect(parsed, 1, 1, {});
  ReleaseStore store(settings.database);
  store.Unpin(parsed.positional[0], CommandLineActor());
  Print("loja " + CnpjDigits(parsed.positional[0]) + " liberada para a versão mais recente");
  return 0;
}

int Status(const Parsed& parsed, const DeskSettings& settings) {
  Expect(parsed, 0, 0, {"dias", "silencio"});
  FleetPeriod period;
  if (auto days = parsed.Option("dias")) {
    const auto value = ParseInteger(*days);
    if (!value || *value < 1 || *value > 366) throw UsageError("--dias inválida: " + *days);
    period.days = *value;
  }
  if (auto days = parsed.Option("silencio")) {
    const auto value = ParseInteger(*days);
    if (!value || *value < 1 || *value > 366) throw UsageError("--silencio inválida: " + *days);
    period.silentDays = *value;
  }
  ReleaseStore store(settings.database);
  std::cout << StatusTable(store, period);
  return 0;
}

constexpr long kMinimumPasswordCharacters = 12;

int Password(const Parsed& parsed, const DeskSettings& settings) {
  Expect(parsed, 1, 1, {});
  const std::string& user = parsed.positional[0];
  if (!IsUserName(user)) throw UsageError("nome de usuário inválido: " + user);
  const auto password = platform::posix::ReadSecretLine("Senha de " + user + ": ");
  if (!password || password->empty()) throw std::runtime_error("senha vazia");
  // The page's login is open to the vendor's network; a short password falls to guessing even
  // at the pace the page's pause of wrong passwords allows.
  const auto characters = std::count_if(password->begin(), password->end(), [](char c) {
    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  });
  if (characters < kMinimumPasswordCharacters) {
    throw std::runtime_error("senha curta: use pelo menos " +
                             std::to_string(kMinimumPasswordCharacters) + " caracteres");
  }
  const auto again = platform::posix::ReadSecretLine("A mesma senha de novo: ");
  if (!again || *again != *password) throw std::runtime_error("as senhas não conferem");
  SaveUserPasswordHash(settings.file, user, HashPassword(*password));
  Print("senha de " + user + " gravada em " + settings.file);
  return 0;
}

int Serve(const Parsed& parsed, const DeskSettings& settings) {
  Expect(parsed, 0, 0, {});
  return ServePages(settings);
}

}  // namespace

int RunCommand(const std::vector<std::string>& arguments) {
  try {
    const Parsed parsed = Parse(arguments);
    const std::map<std::string, std::function<int(const Parsed&)>> withoutSettings = {
        {"keygen", Keygen}, {"public-key", PublicKey}, {"sign", Sign}};
    std::map<std::string, std::function<int(const Parsed&, const DeskSettings&)>> commands = {
        {"check", Check}, {"publish", Publish}, {"cancel", Cancel},     {"pin", Pin},
        {"unpin", Unpin}, {"status", Status},   {"password", Password}, {"serve", Serve}};
    if (const auto found = withoutSettings.find(parsed.command); found != withoutSettings.end()) {
      return found->second(parsed);
    }
    for (auto& [name, command] : SteeringCommands()) commands.emplace(name, std::move(command));
    const auto found = commands.find(parsed.command);
    if (found == commands.end()) {
      std::cerr << kUsage;
      return 2;
    }
    const DeskSettings settings =
        LoadDeskSettings(parsed.Option("config").value_or(DefaultDeskSettingsFile()));
    return found->second(parsed, settings);
  } catch (const UsageError& error) {
    std::cerr << "erro: " << ProblemText(error) << "\n" << kUsage;
    return 2;
  } catch (const std::exception& error) {
    std::cerr << "erro: " << ProblemText(error) << "\n";
    return 1;
  }
}

}  // namespace rz::desk
