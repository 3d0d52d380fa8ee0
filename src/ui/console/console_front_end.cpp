#include "ui/console/console_front_end.h"

#include <algorithm>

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

ConsoleFrontEnd::ConsoleFrontEnd(std::FILE* out, bool terminal) : out_(out), terminal_(terminal) {}

void ConsoleFrontEnd::Run(Tfrmprincipal& frm, const std::function<void()>& created) {
  created();
  std::uint64_t drawn = ~std::uint64_t{0};
  while (!frm.closed()) {
    frm.tasks().WaitFor(kTick);
    frm.tasks().RunPending();
    frm.refreshTimer();
    if (frm.revision() != drawn) {
      Draw(frm);
      drawn = frm.revision();
    }
  }
  if (terminal_) std::fputs("\n", out_);
  std::fflush(out_);
}

void ConsoleFrontEnd::Draw(const Tfrmprincipal& frm) {
  if (terminal_) {
    std::fprintf(out_, "\r\033[K%s", ConsoleStatusLine(frm, 30).c_str());
    std::fflush(out_);
    return;
  }
  // Without a terminal only the status line's changes are written, one per line.
  if (frm.lbl_display() == lastLine_) return;
  lastLine_ = frm.lbl_display();
  std::fprintf(out_, "%s\n", lastLine_.c_str());
  std::fflush(out_);
}

}  // namespace rz
