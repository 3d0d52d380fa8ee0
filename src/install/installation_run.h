#pragma once

#include <functional>
#include <string>
#include <vector>

#include "context/launcher.h"
#include "core/listing_entry.h"

namespace rz {

// The wizard's values, taken on the window's thread when the installation run starts.
struct DadosAssistente {
  std::string host;
  std::string razaosocial;
  std::string cpfcnpj;
  std::string nomefantasia;
  std::string telefone;
  std::string bairro;
  std::string logradouro;
  std::string numero;
  std::string complemento;
  std::string uf;
  std::string cep;
  std::string municipio;
};

DadosAssistente TomarDadosAssistente(const Tfrmprincipal& frm);

// Starts the installation run on its own worker and returns at once; a second call does nothing.
// The run downloads every file of the install type's listing, runs the dependency installers,
// configures the system, creates the desktop shortcuts and writes the install type and channel;
// then continueAsStart carries on as a start of the launcher. A run that does not finish leaves
// nothing in the install root that it brought (what lay there before stays, with the marker of
// an incomplete installation, so that the next start is a first start and installs again), its
// log carried beside the program; with an answer file the launcher then ends.
void IniciaInstalacao(Launcher& launcher, std::function<void()> continueAsStart);

// Runs every dependency installer of the listing ("Dependencias" as its first 12 characters),
// in order, shown and each to its end, with the installer's silent-install switches.
void InstalarDependencias(Launcher& launcher, const std::vector<ListingEntry>& lines);

// The installer's switches, as it receives them.
extern const char* const kDependencyInstallerParameters;

// The desktop shortcuts of the install type.
void CriarAtalhos(Launcher& launcher);

}  // namespace rz
