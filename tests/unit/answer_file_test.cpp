// The answer file of an unattended installation: what it may say, and the clear refusals.
#include "install/answer_file.h"

#include <gtest/gtest.h>

#include "platform/text_file.h"

namespace rz {
namespace {

// Goes through the same line splitting for CR LF and LF texts, so the tests below can use either.
// The name is only a label here; no such file is read.
RespostasInstalacao Parse(const std::string& text) {
  return ParseRespostas(platform::SplitLines(text), "respostas.ini");
}

TEST(AnswerFile, GoodFiles) {
  // One text for several liberties at once: a comment line, capitals in the section's name, blanks
  // around "=" and a quoted value, whose quotes are not kept.
  const RespostasInstalacao tudo = Parse(
      "; loja 12\r\n[Instalacao]\r\ntipo = Tudo\r\ncnpj=12345678000190\r\n"
      "razaosocial=Padaria Estrela\r\ncep=\"01234-567\"\r\n");
  EXPECT_EQ(tudo.installType, 5);
  EXPECT_EQ(tudo.cnpj, "12345678000190");
  // Only the two keys of the confirmation page count here, in the order in which the file gives
  // them.
  ASSERT_EQ(tudo.confirmations.size(), 2u);
  EXPECT_EQ(tudo.confirmations[0].first, Entry::ed_razaosocial);
  EXPECT_EQ(tudo.confirmations[1], (std::pair<Entry, std::string>{Entry::ed_cep, "01234-567"}));

  // The type may also be given by its number, and a PDV needs a host in place of the CNPJ.
  const RespostasInstalacao pdv = Parse("[instalacao]\ntipo=2\nhost=SERVER-PC\n");
  EXPECT_EQ(pdv.installType, 2);
  EXPECT_EQ(pdv.host, "SERVER-PC");
  EXPECT_EQ(Parse("[instalacao]\ntipo=pdv + ret\nhost=10.0.0.5\n").installType, 3);
}

// Each text has one mistake and must be refused with a message that contains the given part. The
// lengths are tried just past or well past the limit of 14: a CNPJ of 15 digits and a host of 18
// characters.
TEST(AnswerFile, WrongFilesSayWhy) {
  const struct {
    const char* text;
    const char* says;
  } cases[] = {
      {"tipo=Tudo\n", "falta a seção [instalacao]"},
      {"[instalacao]\ncnpj=12345678000190\n", "falta a chave tipo"},
      {"[instalacao]\ntipo=Caixa\n", "tipo \"Caixa\" não é um tipo de instalação"},
      {"[instalacao]\ntipo=6\n", "tipo \"6\""},
      {"[instalacao]\ntipo=Server\n", "pede a chave cnpj"},
      {"[instalacao]\ntipo=PDV\n", "pede a chave host"},
      {"[instalacao]\ntipo=Tudo\ncnpj=12.345.678/0001-90\n", "deve ter de 1 a 14 dígitos"},
      {"[instalacao]\ntipo=Tudo\ncnpj=123456789012345\n", "deve ter de 1 a 14 dígitos"},
      {"[instalacao]\ntipo=PDV\nhost=SERVIDOR-DA-LOJA-1\n", "deve ter de 1 a 14 caracteres"},
      {"[instalacao]\ntipo=PDV\nhost=S\nbairro=Centro\n", "só valem para os tipos"},
      {"[instalacao]\ntipo=Tudo\ncnpj=1\ncnpjj=2\n", "chave desconhecida \"cnpjj\""},
      {"[instalacao]\ntipo=Tudo\ncnpj=1\nlinha solta\n", "linha sem chave"},
  };
  for (const auto& c : cases) {
    try {
      Parse(c.text);
      // Reached only when Parse did not throw. It records the failure without ending the loop, so
      // the remaining cases still run.
      ADD_FAILURE() << "accepted: " << c.text;
    } catch (const AnswerFileError& error) {
      EXPECT_NE(std::string(error.what()).find(c.says), std::string::npos)
          << c.text << " -> " << error.what();
    }
  }
}

}  // namespace
}  // namespace rz
