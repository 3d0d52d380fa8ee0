// The configuration that an installation could not apply, kept in the install root for a later
// elevated visit: whatever bytes lie at its path. It reads as what is pending or is refused with a
// reason; what reads is written back as the launcher writes it and then reads the same.
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

#include "core/layout.h"
#include "fuzz_check.h"
#include "fuzz_drive.h"
#include "install/pending_configuration.h"
#include "platform/files.h"

namespace rz::fuzz {
namespace {

bool SameData(const DadosAssistente& a, const DadosAssistente& b) {
  return a.host == b.host && a.razaosocial == b.razaosocial && a.cpfcnpj == b.cpfcnpj &&
         a.nomefantasia == b.nomefantasia && a.telefone == b.telefone && a.bairro == b.bairro &&
         a.logradouro == b.logradouro && a.numero == b.numero && a.complemento == b.complemento &&
         a.uf == b.uf && a.cep == b.cep && a.municipio == b.municipio;
}

}  // namespace
}  // namespace rz::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace rz;
  fuzz::PutInputAt(kPendingConfigurationPath, data, size);
  std::optional<ConfiguracaoPendente> pending;
  try {
    pending = LerConfiguracaoPendente();
  } catch (const std::runtime_error&) {
    return 0;  // refused with its reason
  }
  fuzz::Expect(pending.has_value(), "a file that is there reads or is refused");
  GravarConfiguracaoPendente(*pending);
  std::optional<ConfiguracaoPendente> again;
  try {
    again = LerConfiguracaoPendente();
  } catch (const std::runtime_error&) {
    fuzz::Expect(false, "what the launcher wrote reads");
  }
  if (pending->steps.empty()) {
    fuzz::Expect(!again, "nothing pending leaves no file");
    return 0;
  }
  fuzz::Expect(
      again && again->steps == pending->steps && fuzz::SameData(again->dados, pending->dados),
      "what the launcher wrote reads as what it wrote");
  return 0;
}
