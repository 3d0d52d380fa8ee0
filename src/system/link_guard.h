#pragma once

#include <stdexcept>
#include <string>

namespace rz {

struct Launcher;

// A link below the install root (a junction, a symbolic link, a mount point) sends whatever is
// done to a path through it to another place: an account that could put one there would have the
// elevated launcher delete, overwrite or restore files it may not touch itself, outside the
// install root. The launcher does nothing through one.
class LigacaoRecusada : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Throws LigacaoRecusada ("Caminho recusado: ligação em <link>") when a link lies on the way from
// the install root down to path, the root and path's own entry included. The first meeting with
// each link in a process is logged as "Ligação recusada dentro da pasta de instalação: <link>".
// A path outside the install root is not looked at.
void RecusarLigacoes(Launcher& launcher, const std::string& path);

// The same as a question, for the steps that skip rather than fail; logged the same way.
bool PassaPorLigacao(Launcher& launcher, const std::string& path) noexcept;

}  // namespace rz
