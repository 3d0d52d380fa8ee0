/*
 * Begin and end events post a task each, while counts share one waiting task through an atomic
 * value and flag.
 */
#include "window/http_progress.h"

#include <atomic>
#include <memory>

namespace rz {

platform::HttpWorkEvents WindowProgressEvents(Tfrmprincipal& frm) {
  struct Pending {
    std::atomic<std::int64_t> latest{0};
    std::atomic<bool> queued{false};
  };
  auto pending = std::make_shared<Pending>();
  platform::HttpWorkEvents events;
  events.begin = [&frm](std::int64_t total) {
    frm.tasks().Post([&frm, total] { frm.HTTPWorkBegin(total); });
  };
  events.work = [&frm, pending](std::int64_t count) {
    pending->latest = count;
    if (pending->queued.exchange(true)) return;
    frm.tasks().Post([&frm, pending] {
      // Cleared before latest is read: a count stored after that read finds the flag down and
      // posts its own task, so the last count is not lost.
      pending->queued = false;
      frm.HTTPWork(pending->latest);
    });
  };
  events.end = [&frm] { frm.tasks().Post([&frm] { frm.HTTPWorkEnd(); }); };
  return events;
}

}  // namespace rz
