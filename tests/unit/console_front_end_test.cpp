/*
 * Runs the console front end against temporary files in place of a terminal and compares what it
 * wrote. The tests play the launcher's part: they set the status, answer the wizard's events and
 * close the form, which is what makes Run return. Output is read back only after that.
 */
#include "ui/console/console_front_end.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace rz {
namespace {

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

// The stream was last written to, so it has to be flushed and rewound before it can be read; the
// text then comes from the very beginning.
std::string Contents(std::FILE* file) {
  std::fflush(file);
  std::rewind(file);
  std::string text;
  char buffer[256];
  while (const size_t got = std::fread(buffer, 1, sizeof buffer, file)) text.append(buffer, got);
  return text;
}

TEST(ConsoleFrontEnd, WithoutATerminalWritesOneLinePerStatusChange) {
  std::unique_ptr<std::FILE, FileCloser> out(std::tmpfile());
  ASSERT_TRUE(out);
  StatusText status;
  Tfrmprincipal frm(status);
  ConsoleFrontEnd frontEnd(out.get(), false);
  std::thread worker;
  // The worker starts from within Run, so its status changes arrive while the front end is at
  // work. PostClose comes last and ends Run.
  frontEnd.Run(frm, [&] {
    worker = std::thread([&] {
      status.Set("Verificando arquivos do sistema...");
      status.Set("Conectando ao servidor WEB...");  // replaced before any tick could show it
      status.Set("Bem vindo!");
      frm.PostClose();
    });
  });
  // The thread uses status and frm, so it has to be finished before they go out of scope.
  worker.join();
  EXPECT_EQ(Contents(out.get()),
            "Verificando arquivos do sistema...\nConectando ao servidor WEB...\nBem vindo!\n");
}

TEST(ConsoleFrontEnd, StatusLineShowsTheBarsShare) {
  StatusText status;
  Tfrmprincipal frm(status);
  status.Set("Baixando\narquivo");
  frm.refreshTimer();
  frm.HTTPWorkBegin(200);
  frm.HTTPWork(50);
  // 50 of 200 is 25%, which fills 2 of the 8 cells. The line break in the status becomes a blank,
  // so the text stays on one line.
  EXPECT_EQ(ConsoleStatusLine(frm, 8), "Baixando arquivo  [##------] 25%");
  frm.HTTPWorkBegin(0);  // an unknown total shows as done, never as a division by zero
  EXPECT_EQ(ConsoleStatusLine(frm, 4), "Baixando arquivo  [####] 100%");
}

// Rewound after writing, so that the front end reads from the first answer on.
std::unique_ptr<std::FILE, FileCloser> Input(const std::string& text) {
  std::unique_ptr<std::FILE, FileCloser> in(std::tmpfile());
  std::fputs(text.c_str(), in.get());
  std::rewind(in.get());
  return in;
}

// The wizard as prompts: the answers become the clicks, typing and Enter of the window; wrong
// answers are asked again, and the end of the input ends the launcher without installing.
TEST(ConsoleFrontEnd, TheWizardAsPrompts) {
  std::unique_ptr<std::FILE, FileCloser> out(std::tmpfile());
  // In order: 9 is no type and is refused; 6 picks Tudo; "ab12.345" leaves 12345, which the lookup
  // below rejects; the full CNPJ is accepted; 6 picks the street entry and the next line replaces
  // it; the empty line starts the installation.
  const auto in = Input("9\n6\nab12.345\n12345678000190\n6\nRua Nova, 10\n\n");
  StatusText status;
  Tfrmprincipal frm(status);
  std::vector<std::string> events;
  WizardHandlers handlers;
  // These handlers take the place of the launcher's own: they record each event and move to the
  // next page, without which the prompts would not go on.
  handlers.click = [&](Button button) {
    events.push_back("click " + std::to_string(static_cast<int>(button)));
    if (button == Button::btn_i_tudo) frm.ShowPage(Page::tabinstalacao2, true);
    if (button == Button::btn_iniciar_instalacao) frm.PostClose();
  };
  handlers.keyDown = [&](Entry, int key) {
    events.push_back("enter " + frm.Text(Entry::edt_cnpj) + " " + std::to_string(key));
    // Stands for a failed lookup: the page stays, so the CNPJ has to be asked for again.
    if (frm.Text(Entry::edt_cnpj).size() < 14) {
      frm.ShowMessage(frm.lbl_retorno_receita(), "Não foi possível consultar CNPJ.");
      return;
    }
    frm.SetText(Entry::ed_logradouro, "Rua da Conceição");
    frm.ShowPage(Page::tabinstalacao3, true);
  };
  frm.SetWizardHandlers(handlers);
  ConsoleFrontEnd frontEnd(out.get(), false, in.get());
  frontEnd.Run(frm, [&] { frm.ShowPage(Page::tabinstalacao, false); });

  // The clicks are logged by the button's enum value, so the menu's choice 6 appears as "click 5".
  // 13 is the code of the Enter key.
  EXPECT_EQ(events, (std::vector<std::string>{"click 5", "enter 12345 13",
                                              "enter 12345678000190 13", "click 6"}));
  EXPECT_EQ(frm.Text(Entry::ed_logradouro), "Rua Nova, 10");
  const std::string shown = Contents(out.get());
  // The street is expected with its looked-up value, which was shown before the answer replaced
  // it.
  for (const char* text :
       {"Selecione um tipo de instalação", "6) Tudo", "Escolha um número de 1 a 6.",
        "Digitado: 12345", "Não foi possível consultar CNPJ.", "Logradouro     Rua da Conceição"}) {
    EXPECT_NE(shown.find(text), std::string::npos) << text << "\n" << shown;
  }

  // With no input at all, the first prompt already meets the end. No handler closes this form, so
  // closed() shows that the front end did it.
  std::unique_ptr<std::FILE, FileCloser> out2(std::tmpfile());
  const auto empty = Input("");
  Tfrmprincipal waiting(status);
  ConsoleFrontEnd ended(out2.get(), false, empty.get());
  ended.Run(waiting, [&] { waiting.ShowPage(Page::tabinstalacao, false); });
  EXPECT_TRUE(waiting.closed());
  EXPECT_NE(Contents(out2.get()).find("a instalação não foi feita"), std::string::npos);
}

}  // namespace
}  // namespace rz
