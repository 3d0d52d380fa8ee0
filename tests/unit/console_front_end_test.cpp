#include "ui/console/console_front_end.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <thread>

namespace rz {
namespace {

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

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
  frontEnd.Run(frm, [&] {
    worker = std::thread([&] {
      status.Set("Verificando arquivos do sistema...");
      status.Set("Conectando ao servidor WEB...");  // replaced before any tick could show it
      status.Set("Bem vindo!");
      frm.PostClose();
    });
  });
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
  EXPECT_EQ(ConsoleStatusLine(frm, 8), "Baixando arquivo  [##------] 25%");
  frm.HTTPWorkBegin(0);  // an unknown total shows as done, never as a division by zero
  EXPECT_EQ(ConsoleStatusLine(frm, 4), "Baixando arquivo  [####] 100%");
}

}  // namespace
}  // namespace rz
