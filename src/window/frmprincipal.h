#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "core/status_text.h"
#include "window/task_queue.h"
#include "window/wizard_controls.h"

namespace rz {

// Pages of the window, in container order; the index is what the run sequence shows.
enum class Page : int {
  tabprincipal = 0,  // status page
  tabinstalacao = 1,
  tabinstalacao2 = 2,
  tabinstalacao3 = 3,
  tabinstalacao4 = 4,
};

// A message line of the wizard, hidden until it has something to say.
struct MessageLabel {
  std::string text;
  bool visible = false;
};

struct EntryState {
  std::string text;
  bool enabled = true;
};

struct ProgressBar {
  std::int64_t min = 0;
  std::int64_t max = 100;
  std::int64_t value = 100;
};

// The launcher's one window as the front ends draw it: the shown page, the controls' values
// and the window state. Only the window's thread reads or changes it; other threads post their
// requests through tasks().
class Tfrmprincipal {
 public:
  static constexpr const char* kCaption = "Rizuviva Launcher";

  explicit Tfrmprincipal(StatusText& statusText) : statusText_(statusText) {}

  TaskQueue& tasks() { return tasks_; }

  // Requests from any thread; carried out on the window's thread. A page shown by a worker
  // comes without transition; the wizard's own steps slide forward.
  void PostShowPage(Page page, bool slide = false);
  void PostClose();

  // On the window's thread.
  void ShowPage(Page page, bool slide);
  // Whether the last page change slides in (for front ends that draw the transition).
  bool slide() const { return slide_; }

  // The wizard's events, as the front ends report them; they go to the installation's
  // handlers.
  void SetWizardHandlers(WizardHandlers handlers) { handlers_ = std::move(handlers); }
  void Click(Button button);
  void KeyDown(Entry entry, int key);

  // What typing leaves in an entry: edt_cnpj takes only the digits 0 to 9, edt_cnpj and ed_host
  // at most 14 characters; characters beyond that are refused.
  static std::string Accepted(Entry entry, const std::string& typed);
  // Typing replaces the entry's text with what the entry accepts of it; returns that.
  const std::string& Type(Entry entry, const std::string& typed);
  // The program's own changes of a text (the lookup's data) are taken as they come.
  void SetText(Entry entry, std::string text);
  const std::string& Text(Entry entry) const { return entries_[Index(entry)].text; }
  void SetEnabled(Entry entry, bool enabled);
  bool Enabled(Entry entry) const { return entries_[Index(entry)].enabled; }

  MessageLabel& lbl_retorno_receita() { return lblRetornoReceita_; }
  MessageLabel& lbl_retorno_host() { return lblRetornoHost_; }
  const MessageLabel& lbl_retorno_receita() const { return lblRetornoReceita_; }
  const MessageLabel& lbl_retorno_host() const { return lblRetornoHost_; }
  void ShowMessage(MessageLabel& label, std::string text);
  void HideMessage(MessageLabel& label);
  const std::string& btn_host() const { return btnHostCaption_; }
  void SetBtnHostCaption(std::string caption);
  // The wizard is being answered from a file: front ends show it but ask nobody.
  void SetUnattended(bool unattended) { unattended_ = unattended; }
  bool unattended() const { return unattended_; }

  // Marks the model as changed after a handler changed a label directly.
  void Touch() { Changed(); }

  // The refresh timer's handler: status line, full screen, full bar on the welcome message.
  void refreshTimer();

  // Every status text set since the last call, for a display that lists them all; kept only
  // after the first call.
  std::vector<std::string> TakeStatusChanges();

  // The HTTP client's work events, on the window's thread.
  void HTTPWorkBegin(std::int64_t expectedTotal);
  void HTTPWork(std::int64_t count);
  void HTTPWorkEnd();

  Page page() const { return page_; }
  const std::string& lbl_display() const { return lbl_display_; }
  const ProgressBar& barradeProgresso() const { return barradeProgresso_; }
  bool fullScreen() const { return fullScreen_; }
  bool maximized() const { return maximized_; }
  bool closed() const { return closed_; }

  // Bumped at every change that a front end has to draw.
  std::uint64_t revision() const { return revision_; }

 private:
  void Changed() { ++revision_; }
  static std::size_t Index(Entry entry) { return static_cast<std::size_t>(entry); }

  StatusText& statusText_;
  TaskQueue tasks_;
  Page page_ = Page::tabprincipal;
  bool slide_ = false;
  bool unattended_ = false;
  WizardHandlers handlers_;
  std::array<EntryState, kEntryCount> entries_{};
  MessageLabel lblRetornoReceita_;
  MessageLabel lblRetornoHost_;
  std::string btnHostCaption_ = kHostTestCaption;
  std::string lbl_display_ = "Texto";
  ProgressBar barradeProgresso_;
  bool fullScreen_ = false;
  bool maximized_ = false;
  bool closed_ = false;
  std::uint64_t revision_ = 0;
};

}  // namespace rz
