/*
 * Holds the state that front ends draw and bumps the revision on changes, so that they can tell
 * when to draw again. Page requests and closing from other threads arrive through the task queue,
 * while the wizard's events go straight to the installed handlers. The refresh timer brings the
 * shared status text into the model.
 */
#include "window/frmprincipal.h"

namespace rz {

void Tfrmprincipal::PostShowPage(Page page, bool slide) {
  tasks_.Post([this, page, slide] { ShowPage(page, slide); });
}

void Tfrmprincipal::ShowPage(Page page, bool slide) {
  // Asking for the page already shown also leaves slide_ as the last real change set it.
  if (page_ == page) return;
  page_ = page;
  slide_ = slide;
  Changed();
}

void Tfrmprincipal::Click(Button button) {
  if (handlers_.click) handlers_.click(button);
}

void Tfrmprincipal::KeyDown(Entry entry, int key) {
  if (handlers_.keyDown) handlers_.keyDown(entry, key);
}

std::string Tfrmprincipal::Accepted(Entry entry, const std::string& typed) {
  constexpr std::size_t kShortEntryLimit = 14;
  std::string accepted;
  std::size_t characters = 0;
  for (std::size_t i = 0; i < typed.size(); ++i) {
    const auto byte = static_cast<unsigned char>(typed[i]);
    // Skipped before counting, so punctuation uses none of the 14 places: "12.345.678/0001-90"
    // leaves 12345678000190.
    if (entry == Entry::edt_cnpj && (byte < '0' || byte > '9')) continue;
    // A character is a lead byte with its continuation bytes.
    const bool continuation = (byte & 0xC0) == 0x80;
    // Only lead bytes count, so a character is kept or refused whole: of fifteen "é" in ed_host
    // the first fourteen stay, 28 bytes, and the fifteenth's lead byte ends the loop.
    if (!continuation) ++characters;
    if ((entry == Entry::edt_cnpj || entry == Entry::ed_host) && characters > kShortEntryLimit) {
      break;
    }
    accepted.push_back(typed[i]);
  }
  return accepted;
}

const std::string& Tfrmprincipal::Type(Entry entry, const std::string& typed) {
  // When the accepted text equals the stored one, the revision stays the same; the returned text
  // is what tells the caller that typed characters were refused.
  SetText(entry, Accepted(entry, typed));
  return Text(entry);
}

void Tfrmprincipal::SetText(Entry entry, std::string text) {
  if (entries_[Index(entry)].text == text) return;
  entries_[Index(entry)].text = std::move(text);
  Changed();
}

void Tfrmprincipal::SetEnabled(Entry entry, bool enabled) {
  if (entries_[Index(entry)].enabled == enabled) return;
  entries_[Index(entry)].enabled = enabled;
  Changed();
}

void Tfrmprincipal::ShowMessage(MessageLabel& label, std::string text) {
  label.text = std::move(text);
  label.visible = true;
  Changed();
}

void Tfrmprincipal::HideMessage(MessageLabel& label) {
  if (!label.visible) return;
  label.visible = false;
  Changed();
}

void Tfrmprincipal::SetBtnHostCaption(std::string caption) {
  if (btnHostCaption_ == caption) return;
  btnHostCaption_ = std::move(caption);
  Changed();
}

void Tfrmprincipal::PostClose() {
  tasks_.Post([this] {
    closed_ = true;
    Changed();
  });
}

void Tfrmprincipal::refreshTimer() {
  std::string text = statusText_.Copy();
  if (text != lbl_display_) {
    lbl_display_ = std::move(text);
    Changed();
  }
  if (!fullScreen_ || !maximized_) {
    fullScreen_ = true;
    maximized_ = true;
    Changed();
  }
  // The comparison with max keeps later ticks from bumping the revision while the welcome message
  // stays.
  if (lbl_display_ == "Bem vindo!" && barradeProgresso_.value != barradeProgresso_.max) {
    barradeProgresso_.value = barradeProgresso_.max;
    Changed();
  }
}

std::vector<std::string> Tfrmprincipal::TakeStatusChanges() {
  statusText_.KeepChanges();
  return statusText_.TakeChanges();
}

void Tfrmprincipal::HTTPWorkBegin(std::int64_t expectedTotal) {
  barradeProgresso_.value = 0;
  barradeProgresso_.max = expectedTotal;
  Changed();
}

void Tfrmprincipal::HTTPWork(std::int64_t count) {
  barradeProgresso_.value = count;
  Changed();
}

void Tfrmprincipal::HTTPWorkEnd() {
  barradeProgresso_.value = barradeProgresso_.max;
  Changed();
}

}  // namespace rz
