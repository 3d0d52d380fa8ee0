/*
 * Turns the current wizard page into one exchange of text lines. AskWizardPage chooses the prompt
 * by the model's page; the prompt reads an answer and replays it on the model as typing, an Enter
 * key or a click. Nothing loops here: an answer that fits no choice prints a hint and still
 * returns true, so the front end's loop asks again while the page stays. The end of the input
 * travels up as an empty optional, then as false.
 */
#include "ui/console/console_wizard.h"

#include <optional>
#include <string>

namespace rz {
namespace {

// One line of input without its line end; nothing at the end of the input.
std::optional<std::string> ReadLine(std::FILE* in) {
  std::string line;
  int c = 0;
  while ((c = std::fgetc(in)) != EOF && c != '\n') line.push_back(static_cast<char>(c));
  // A last line without a line end still counts: "2" and then the end gives "2", and the next call
  // gives nothing. A bare Enter gives an empty string, which AskConfirmation must tell from the
  // end.
  if (c == EOF && line.empty()) return std::nullopt;
  // Input with Windows line ends would otherwise leave "3\r", which matches no choice.
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

std::optional<std::string> Ask(std::FILE* in, std::FILE* out, const std::string& prompt) {
  std::fprintf(out, "%s", prompt.c_str());
  // The prompt has no line end, so it could stay in the buffer while the read waits.
  std::fflush(out);
  return ReadLine(in);
}

void Title(std::FILE* out, const char* title) { std::fprintf(out, "\n== %s ==\n", title); }

bool AskType(Tfrmprincipal& frm, std::FILE* in, std::FILE* out) {
  Title(out, "Selecione um tipo de instalação");
  for (size_t i = 0; i < kTypeButtons.size(); ++i) {
    std::fprintf(out, "  %zu) %s\n", i + 1, kTypeButtons[i].caption);
  }
  const auto answer = Ask(in, out, "Tipo (1 a 6): ");
  if (!answer) return false;
  for (size_t i = 0; i < kTypeButtons.size(); ++i) {
    // The match is exact: "2" clicks the second button, while "02" gets the hint.
    if (*answer == std::to_string(i + 1) || *answer == kTypeButtons[i].caption) {
      frm.Click(kTypeButtons[i].button);
      return true;
    }
  }
  std::fprintf(out, "Escolha um número de 1 a 6.\n");
  return true;
}

bool AskCnpj(Tfrmprincipal& frm, std::FILE* in, std::FILE* out) {
  Title(out, "Digite o CNPJ do cliente");
  const auto answer = Ask(in, out, "CNPJ (Ex: 12345678000190): ");
  if (!answer) return false;
  const std::string& typed = frm.Type(Entry::edt_cnpj, *answer);
  if (typed != *answer) std::fprintf(out, "Digitado: %s\n", typed.c_str());
  // Hidden before Enter is sent, so that a message left by an earlier attempt is not printed as
  // the result of this one.
  frm.HideMessage(frm.lbl_retorno_receita());
  frm.KeyDown(Entry::edt_cnpj, kEnterKey);
  if (frm.lbl_retorno_receita().visible) {
    std::fprintf(out, "%s\n", frm.lbl_retorno_receita().text.c_str());
  }
  return true;
}

bool AskConfirmation(Tfrmprincipal& frm, std::FILE* in, std::FILE* out) {
  Title(out, "Confirme os dados");
  for (size_t i = 0; i < kConfirmationEntries.size(); ++i) {
    std::fprintf(out, "  %2zu) %-14s %s\n", i + 1, kConfirmationEntries[i].caption,
                 frm.Text(kConfirmationEntries[i].entry).c_str());
  }
  const auto answer =
      Ask(in, out, "Número do campo a alterar, ou Enter para \"Fazer instalação\": ");
  if (!answer) return false;
  if (answer->empty()) {
    frm.Click(Button::btn_iniciar_instalacao);
    return true;
  }
  for (size_t i = 0; i < kConfirmationEntries.size(); ++i) {
    if (*answer != std::to_string(i + 1)) continue;
    const auto value = Ask(in, out, std::string(kConfirmationEntries[i].caption) + ": ");
    if (!value) return false;
    // One field changes per call; the next call lists the new value.
    frm.Type(kConfirmationEntries[i].entry, *value);
    return true;
  }
  std::fprintf(out, "Escolha um número de 1 a 11, ou só Enter.\n");
  return true;
}

bool AskHost(Tfrmprincipal& frm, std::FILE* in, std::FILE* out) {
  // With another caption the button is only waiting to be pressed: whatever line comes, empty or
  // not, clicks it.
  if (frm.btn_host() != kHostTestCaption) {
    const auto answer = Ask(in, out, std::string(frm.btn_host()) + " (Enter): ");
    if (!answer) return false;
    frm.Click(Button::btn_host);
    return true;
  }
  Title(out, "Digite o endereço do servidor");
  const auto answer = Ask(in, out, "Servidor (Ex: SERVER-PC ou 192.168.1.164): ");
  if (!answer) return false;
  const std::string& typed = frm.Type(Entry::ed_host, *answer);
  if (typed != *answer) std::fprintf(out, "Digitado: %s\n", typed.c_str());
  frm.KeyDown(Entry::ed_host, kEnterKey);
  if (frm.lbl_retorno_host().visible)
    std::fprintf(out, "%s\n", frm.lbl_retorno_host().text.c_str());
  return true;
}

}  // namespace

bool AskWizardPage(Tfrmprincipal& frm, std::FILE* in, std::FILE* out) {
  switch (frm.page()) {
    case Page::tabinstalacao:
      return AskType(frm, in, out);
    case Page::tabinstalacao2:
      return AskCnpj(frm, in, out);
    case Page::tabinstalacao3:
      return AskConfirmation(frm, in, out);
    case Page::tabinstalacao4:
      return AskHost(frm, in, out);
    case Page::tabprincipal:
      break;
  }
  return true;
}

}  // namespace rz
