#pragma once

#include <chrono>
#include <cstdio>

#include "window/front_end.h"

namespace rz {

// The Linux build's window: on a terminal, the status line and a progress bar redrawn in place;
// otherwise (a pipe, a file) one line per message shown on the status line. The installation
// wizard's pages are prompts answered from in.
class ConsoleFrontEnd : public FrontEnd {
 public:
  ConsoleFrontEnd(std::FILE* out, bool terminal, std::FILE* in = nullptr);

  void Run(Tfrmprincipal& frm, const std::function<void()>& created) override;

  // The refresh timer's interval; a terminal needs no more.
  static constexpr std::chrono::milliseconds kTick{50};

 private:
  void Draw(const Tfrmprincipal& frm);
  void WriteStatusChanges(Tfrmprincipal& frm);

  std::FILE* out_;
  bool terminal_;
  std::FILE* in_;
};

// "Texto  [##########----------]  50%": the label on one line and the bar's filled share.
std::string ConsoleStatusLine(const Tfrmprincipal& frm, int barWidth);

}  // namespace rz
