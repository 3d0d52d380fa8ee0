#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/status_text.h"
#include "window/task_queue.h"

namespace rz {

// Pages of the window, in container order; the index is what the run sequence shows.
enum class Page : int {
  tabprincipal = 0,  // status page
  tabinstalacao = 1,
  tabinstalacao2 = 2,
  tabinstalacao3 = 3,
  tabinstalacao4 = 4,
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

  // Requests from any thread; carried out on the window's thread.
  void PostShowPage(Page page);
  void PostClose();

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

  StatusText& statusText_;
  TaskQueue tasks_;
  Page page_ = Page::tabprincipal;
  std::string lbl_display_ = "Texto";
  ProgressBar barradeProgresso_;
  bool fullScreen_ = false;
  bool maximized_ = false;
  bool closed_ = false;
  std::uint64_t revision_ = 0;
};

}  // namespace rz
