#include "ui/console/console_front_end.h"

#include <algorithm>

#include "ui/console/console_wizard.h"

namespace rz {

std::string ConsoleStatusLine(const Tfrmprincipal& frm, int barWidth) {
  std::string label = frm.lbl_display();
  std::replace(label.begin(), label.end(), '\r', ' ');
  std::replace(label.begin(), label.end(), '\n', ' ');
  const ProgressBar& bar = frm.barradeProgresso();
  const std::int64_t span = bar.max - bar.min;
  const double share =
      span > 0 ? std::clamp(static_cast<double>(bar.value - bar.min) / span, 0.0, 1.0) : 1.0;
  const int filled = static_cast<int>(share * barWidth + 0.5);
  return label + "  [" + std::string(static_cast<size_t>(filled), '#') +
         std::string(static_cast<size_t>(barWidth - filled), '-') + "] " +
         std::to_string(static_cast<int>(share * 100 + 0.5)) + "%";
}

ConsoleFrontEnd::ConsoleFrontEnd(std::FILE* out, bool terminal, std::FILE* in)
    : out_(out), terminal_(terminal), in_(in) {}

void ConsoleFrontEnd::Run(Tfrmprincipal& frm, const std::function<void()>& created) {
  if (!terminal_) frm.TakeStatusChanges();  // from now on every message is kept for us
  created();
  std::uint64_t drawn = ~std::uint64_t{0};
  while (!frm.closed()) {
    frm.tasks().WaitFor(kTick);
    frm.tasks().RunPending();
    frm.refreshTimer();
    if (!terminal_) {
      WriteStatusChanges(frm);
    } else if (frm.revision() != drawn) {
      Draw(frm);
      drawn = frm.revision();
    }
    // A wizard page waits for its answer, unless a file answers it.
    if (frm.page() != Page::tabprincipal && !frm.unattended() && !frm.closed()) {
      if (terminal_) std::fputs("\n", out_);
      if (in_ == nullptr || !AskWizardPage(frm, in_, out_)) {
        std::fprintf(out_, "\nSem resposta do instalador: a instalação não foi feita.\n");
        frm.PostClose();
      }
      drawn = ~std::uint64_t{0};
    }
  }
  if (terminal_) {
    std::fputs("\n", out_);
  } else {
    WriteStatusChanges(frm);
  }
  std::fflush(out_);
}

void ConsoleFrontEnd::Draw(const Tfrmprincipal& frm) {
  std::fprintf(out_, "\r\033[K%s", ConsoleStatusLine(frm, 30).c_str());
  std::fflush(out_);
}

// Without a terminal every message that reached the status line is written, one per line, even
// those that a faster one replaced before the next tick.
void ConsoleFrontEnd::WriteStatusChanges(Tfrmprincipal& frm) {
  const std::vector<std::string> changes = frm.TakeStatusChanges();
  for (const std::string& text : changes) std::fprintf(out_, "%s\n", text.c_str());
  if (!changes.empty()) std::fflush(out_);
}

}  // namespace rz
