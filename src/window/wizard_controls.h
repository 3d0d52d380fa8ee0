#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <string>

namespace rz {

// The buttons of the installation wizard, by their design names.
enum class Button {
  btn_i_server,
  btn_i_retaguarda,
  btn_i_pdv,
  btn_i_pdvret,
  btn_i_pdvserver,
  btn_i_tudo,
  btn_iniciar_instalacao,
  btn_host,
};

// The wizard's text entries: the CNPJ, the eleven confirmation entries and the server's host.
enum class Entry {
  edt_cnpj,
  ed_razaosocial,
  ed_cpfcnpj,
  ed_nomefantasia,
  ed_telefone,
  ed_bairro,
  ed_logradouro,
  ed_numero,
  ed_complemento,
  ed_uf,
  ed_cep,
  ed_municipio,
  ed_host,
};
inline constexpr std::size_t kEntryCount = static_cast<std::size_t>(Entry::ed_host) + 1;

// The Enter key, as the key-down events carry it.
inline constexpr int kEnterKey = 13;

// The six type buttons: caption, the install type a click sets, and whether the CNPJ page (types
// that hold the server database) or the server-address page follows.
struct TypeButton {
  Button button;
  const char* caption;
  int installType;
  bool cnpjPage;
};
inline constexpr std::array<TypeButton, 6> kTypeButtons = {{
    {Button::btn_i_server, "Server", 0, true},
    {Button::btn_i_retaguarda, "Retaguarda", 1, false},
    {Button::btn_i_pdv, "PDV", 2, false},
    {Button::btn_i_pdvret, "PDV + RET", 3, false},
    {Button::btn_i_pdvserver, "PDV + SERVER", 4, true},
    {Button::btn_i_tudo, "Tudo", 5, true},
}};

// The eleven confirmation entries: the entry, its caption, the lookup's member that fills it
// and the name of the wizard's value that it carries.
struct ConfirmationEntry {
  Entry entry;
  const char* caption;
  const char* member;
  const char* field;
};
inline constexpr std::array<ConfirmationEntry, 11> kConfirmationEntries = {{
    {Entry::ed_razaosocial, "Razão Social", "nome", "razaosocial"},
    {Entry::ed_cpfcnpj, "CNPJ", "cnpj", "cpfcnpj"},
    {Entry::ed_nomefantasia, "Nome Fantasia", "fantasia", "nomefantasia"},
    {Entry::ed_telefone, "Telefone", "telefone", "telefone"},
    {Entry::ed_bairro, "Bairro", "bairro", "bairro"},
    {Entry::ed_logradouro, "Logradouro", "logradouro", "logradouro"},
    {Entry::ed_numero, "Número", "numero", "numero"},
    {Entry::ed_complemento, "Complemento", "complemento", "complemento"},
    {Entry::ed_uf, "UF", "uf", "uf"},
    {Entry::ed_cep, "CEP", "cep", "cep"},
    {Entry::ed_municipio, "Município", "municipio", "municipio"},
}};

// The captions of btn_host in its two states.
inline constexpr const char* kHostTestCaption = "Verificar conexão";
inline constexpr const char* kHostStartCaption = "✔ Conexão Ok. Clique para instalar";

// Where the wizard's events go: the handlers of the installation, set when the launcher is put
// together. The front ends call them on the window's thread.
struct WizardHandlers {
  std::function<void(Button)> click;
  std::function<void(Entry, int key)> keyDown;
};

}  // namespace rz
