// The answer file of an unattended installation, as any editor may have saved it: a wrong file is
// refused with an AnswerFileError, and a file that is taken gives answers the wizard can type.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "install/answer_file.h"
#include "platform/text_file.h"
#include "window/frmprincipal.h"
#include "window/wizard_controls.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace rz;
  using fuzz::Expect;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  RespostasInstalacao answers;
  try {
    answers = ParseRespostas(platform::DecodeTextOfAnyEditor(bytes).lines, "respostas.ini");
  } catch (const AnswerFileError& error) {
    Expect(std::string_view(error.what()).size() > 0, "a refusal says why");
    return 0;
  }
  Expect(answers.installType >= 0 && answers.installType <= 5, "the type is one of the six");
  if (!answers.cnpj.empty()) {
    Expect(Tfrmprincipal::Accepted(Entry::edt_cnpj, answers.cnpj) == answers.cnpj,
           "the CNPJ is one that its entry takes as typed");
  }
  if (!answers.host.empty()) {
    Expect(Tfrmprincipal::Accepted(Entry::ed_host, answers.host) == answers.host,
           "the host is one that its entry takes as typed");
  }
  if (kTypeButtons[static_cast<size_t>(answers.installType)].cnpjPage) {
    Expect(!answers.cnpj.empty(), "a type that looks the shop up has its CNPJ");
  } else {
    Expect(!answers.host.empty() && answers.confirmations.empty(),
           "a type that joins a server has the server and no company data");
  }
  return 0;
}
