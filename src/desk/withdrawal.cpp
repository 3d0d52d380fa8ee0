#include "desk/withdrawal.h"

#include <filesystem>
#include <fstream>
#include <vector>

#include "desk/hex.h"
#include "desk/patches.h"
#include "desk/publish.h"
#include "platform/posix/host_folders.h"
#include "platform/posix/password_crypto.h"

namespace rz::desk {
namespace {

namespace fs = std::filesystem;
using platform::posix::ExchangeFolders;

std::vector<std::string> PlacedPieces(const fs::path& keep) {
  std::ifstream file(keep / kPlacedPiecesFile);
  std::vector<std::string> pieces;
  for (std::string line; std::getline(file, line);) {
    // Names the desk wrote itself; anything else is not followed out of the server's folder.
    if (!line.empty() && line.find('/') == std::string::npos && line != "." && line != "..") {
      pieces.push_back(line);
    }
  }
  return pieces;
}

}  // namespace

void WithdrawVersion(std::int32_t program, double version, const std::string& serverFolder,
                     ReleaseStore& store, const Actor& who,
                     const std::function<void(const std::string&)>& report) {
  const std::string named =
      "a versão " + VersionText(version) + " do programa " + std::to_string(program);
  if (!store.HasVersion(program, version)) throw ChangeRefused(named + " não existe");
  if (store.Touched(program, version)) {
    throw ChangeRefused(
        named +
        " pode já estar num caixa (registrada, relatada ou liberada sem cota diária): "
        "suspenda-a em vez de "
        "retirá-la");
  }
  // A version below the newest is not what the server serves: only its row goes.
  if (store.Newest(program) != version) {
    store.RemoveVersion(program, version, who);
    report(named + " retirada (não era a mais recente: os arquivos servidos são de outra)");
    return;
  }
  if (serverFolder.empty()) throw ChangeRefused("ReleaseServerFolder não configurada");
  fs::path server = fs::absolute(serverFolder).lexically_normal();
  if (!server.has_filename()) server = server.parent_path();
  const fs::path parent = server.parent_path();
  const std::string name = server.filename().string();
  const auto lock =
      platform::posix::FileLock::TryTake((parent / ("." + name + ".publicando")).string());
  if (!lock) throw ChangeRefused("uma publicação está em andamento em " + server.string());
  // The listings, the tools and the client libraries are every channel's: what this publication
  // replaced goes back only while no other publication has placed its own over them since.
  const auto last = store.LastStandingPublication();
  if (!last || last->first != program || last->second != version) {
    throw ChangeRefused(
        "outra publicação (" +
        (last
             ? "versão " + VersionText(last->second) + " do programa " + std::to_string(last->first)
             : std::string("sem registro")) +
        ") veio depois de " + named +
        " no servidor: suspenda-a em vez de retirá-la, ou retire antes a mais recente");
  }
  const fs::path keep = ReplacedPiecesFolder(server, program, version);
  std::error_code error;
  if (!fs::is_directory(fs::symlink_status(keep, error)) || !fs::exists(keep / kPlacedPiecesFile)) {
    throw ChangeRefused("o conteúdo que " + named + " substituiu no servidor não foi guardado (" +
                        keep.string() + "): retire-a publicando uma versão corrigida");
  }

  // 1. The server's content with what the publication replaced back in its place, and what it
  //    added left out.
  std::vector<std::string> kept;
  std::vector<std::string> added;
  const std::vector<std::string> placed = PlacedPieces(keep);
  for (const std::string& piece : placed) {
    (fs::exists(fs::symlink_status(keep / piece, error)) ? kept : added).push_back(piece);
  }
  const fs::path staging = parent / ("." + name + ".novo-" + Hex(platform::posix::RandomBytes(6)));
  try {
    fs::create_directory(staging);
    FillStaging(staging, server, keep, kept);
    for (const std::string& piece : added) fs::remove_all(staging / piece);
    platform::posix::SyncFileSystemOf(staging.string());
    ExchangeFolders(staging.string(), server.string());
    platform::posix::SyncFolder(parent.string());
  } catch (...) {
    fs::remove_all(staging, error);
    throw;
  }
  report("pasta do servidor com o conteúdo anterior a " + named);

  // 2. The row, after the files: the gate names the version below only once it is served again.
  //    Should that fail, the server's folder is exchanged back.
  try {
    store.RemoveVersion(program, version, who);
  } catch (...) {
    if (store.HasVersion(program, version)) {
      ExchangeFolders(staging.string(), server.string());
      platform::posix::SyncFolder(parent.string());
      fs::remove_all(staging, error);
      throw;
    }
  }
  fs::remove_all(staging, error);
  fs::remove_all(keep, error);
  // Nor is it a base of the next version's patches: no till has it. The channel is the first
  // piece a publication places.
  if (!placed.empty()) {
    fs::remove_all(VersionsFolderOf(server) / placed.front() / VersionText(version), error);
  }
  report(named + " retirada");
}

}  // namespace rz::desk
