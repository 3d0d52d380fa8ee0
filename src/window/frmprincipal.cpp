#include "window/frmprincipal.h"

namespace rz {

void Tfrmprincipal::PostShowPage(Page page) {
  tasks_.Post([this, page] {
    if (page_ == page) return;
    page_ = page;
    Changed();
  });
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
