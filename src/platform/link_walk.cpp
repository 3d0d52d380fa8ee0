#include "platform/link_walk.h"

namespace rz::platform {
namespace {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

}  // namespace

std::optional<std::string> WalkForLinks(const std::string& root, const std::string& path,
                                        const std::function<EntryKind(const std::string&)>& kind) {
  std::string current = root;
  while (current.size() > 3 && IsSeparator(current.back())) current.pop_back();
  size_t next = root.size();
  for (;;) {
    const EntryKind entry = kind(current);
    if (!entry.exists) return std::nullopt;
    if (entry.link) return current;
    // A "." names the entry just tested: the test is asked once per entry, for tests that go
    // down from the last one they answered.
    std::string component = ".";
    while (component == ".") {
      while (next < path.size() && IsSeparator(path[next])) ++next;
      if (next >= path.size()) return std::nullopt;
      size_t end = next;
      while (end < path.size() && !IsSeparator(path[end])) ++end;
      component = path.substr(next, end - next);
      next = end;
    }
    if (!IsSeparator(current.back())) current += '\\';
    current += component;
  }
}

}  // namespace rz::platform
