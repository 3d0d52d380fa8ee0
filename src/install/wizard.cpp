#include "install/wizard.h"

#include <cstdint>
#include <exception>

#include "install/company_lookup.h"

namespace rz {
namespace {

constexpr const char* kLookupFailure = "Não foi possível consultar CNPJ.";
constexpr const char* kHostFailure = "Erro ao fazer conexão com o host. Verifique o log.";

Entry EntryOfMember(const std::string& member) {
  for (const ConfirmationEntry& confirmation : kConfirmationEntries) {
    if (member == confirmation.member) return confirmation.entry;
  }
  return Entry::ed_razaosocial;  // every member has its entry
}

// A company's data is a few hundred bytes; an answer that runs on is cut off here.
constexpr std::int64_t kLookupAnswerMaxBytes = 1 << 20;

// The lookup's GET, the whole answer in memory. A failed request is no answer.
bool Fetch(Launcher& launcher, const std::string& url, std::string& body) {
  try {
    const platform::HttpResponse response = launcher.HTTP->Get(
        url, [&body](std::string_view piece) { body.append(piece); }, kLookupAnswerMaxBytes);
    return response.status == 200;
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace

void btn_i_Click(Launcher& launcher, Button button) {
  for (const TypeButton& type : kTypeButtons) {
    if (type.button != button) continue;
    launcher.state.installType = type.installType;
    launcher.frm.ShowPage(type.cnpjPage ? Page::tabinstalacao2 : Page::tabinstalacao4, true);
  }
}

void edt_cnpjKeyDown(Launcher& launcher, int key) {
  // 1 - 2. Only Enter looks the number up; the entry waits meanwhile.
  if (key != kEnterKey) return;
  Tfrmprincipal& frm = launcher.frm;
  frm.SetEnabled(Entry::edt_cnpj, false);

  // 3 - 4. Each member goes into its entry as soon as it is read.
  std::string body;
  const bool answered =
      Fetch(launcher, CompanyLookupUrl(launcher.deployment, frm.Text(Entry::edt_cnpj)), body);
  const CompanyData data = answered ? ReadCompanyData(body) : CompanyData{};
  for (const auto& [member, text] : data.members) frm.SetText(EntryOfMember(member), text);
  if (data.complete) {
    frm.ShowPage(Page::tabinstalacao3, true);
    return;
  }
  // 5. Every failure ends the same way; Enter may be pressed again.
  frm.SetEnabled(Entry::edt_cnpj, true);
  frm.ShowMessage(frm.lbl_retorno_receita(), kLookupFailure);
}

void btn_hostClick(Launcher& launcher, const std::function<void()>& startInstallation) {
  Tfrmprincipal& frm = launcher.frm;
  // 1. Once the test has passed, the button starts the installation.
  if (frm.btn_host() != kHostTestCaption) {
    startInstallation();
    return;
  }
  // 2 - 4. The server database on the typed host, as typed.
  frm.SetEnabled(Entry::ed_host, false);
  try {
    launcher.fbconn.SwitchProfile(ServerTestProfile(frm.Text(Entry::ed_host), launcher.deployment));
  } catch (const std::exception& error) {
    RegistrarLog(launcher.log, error.what());
  }
  // 5 - 6.
  if (launcher.fbconn.Connected()) {
    frm.HideMessage(frm.lbl_retorno_host());
    frm.SetBtnHostCaption(kHostStartCaption);
    return;
  }
  frm.ShowMessage(frm.lbl_retorno_host(), kHostFailure);
  frm.SetEnabled(Entry::ed_host, true);
}

void ed_hostKeyDown(Launcher& launcher, int key, const std::function<void()>& startInstallation) {
  if (key == kEnterKey) btn_hostClick(launcher, startInstallation);
}

WizardHandlers MakeWizardHandlers(Launcher& launcher, std::function<void()> startInstallation) {
  WizardHandlers handlers;
  handlers.click = [&launcher, startInstallation](Button button) {
    switch (button) {
      case Button::btn_iniciar_instalacao:
        startInstallation();
        break;
      case Button::btn_host:
        btn_hostClick(launcher, startInstallation);
        break;
      default:
        btn_i_Click(launcher, button);
        break;
    }
  };
  handlers.keyDown = [&launcher, startInstallation](Entry entry, int key) {
    if (entry == Entry::edt_cnpj) edt_cnpjKeyDown(launcher, key);
    if (entry == Entry::ed_host) ed_hostKeyDown(launcher, key, startInstallation);
  };
  return handlers;
}

}  // namespace rz
