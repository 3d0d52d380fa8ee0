#pragma once

#include <optional>
#include <set>
#include <string>

#include "context/launcher.h"
#include "core/layout.h"
#include "install/installation_run.h"

namespace rz {

// What the configuration after an installation could not apply, kept in the install root until a
// later visit applies it: a server that was down must not lose the company record that the
// technician confirmed.
inline const std::string kPendingConfigurationPath = kInstallRoot + "configuracao_pendente.txt";

// The steps of the configuration that may stay pending, by their names in the file and the log.
inline constexpr const char* kPendingPdv = "pdv";
inline constexpr const char* kPendingBackOffice = "retaguarda";
inline constexpr const char* kPendingCompany = "empresa";

struct ConfiguracaoPendente {
  std::set<std::string> steps;
  DadosAssistente dados;
};

// The pending configuration, or nothing. A file that cannot be read throws std::runtime_error.
std::optional<ConfiguracaoPendente> LerConfiguracaoPendente();

// Writes what is pending (on the disk when it returns); nothing pending removes the file.
void GravarConfiguracaoPendente(const ConfiguracaoPendente& pending);

// How a pending step is named in a log line ("registro da empresa").
std::string DescreverPassoPendente(const std::string& step);

}  // namespace rz
