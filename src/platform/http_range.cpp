#include <charconv>
#include <optional>

#include "platform/http_client.h"

namespace rz::platform {
namespace {

// A decimal count without sign or blanks; nothing for anything else.
std::optional<std::int64_t> Count(std::string_view text) {
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size() || value < 0) {
    return std::nullopt;
  }
  return value;
}

}  // namespace

std::int64_t ResumedBodyStart(int status, std::int64_t from, std::string_view contentRange,
                              std::int64_t contentLength) {
  if (status != 206) return 0;
  const auto refuse = [&]() {
    return HttpRangeRefused("The server answered the range \"" + std::string(contentRange) +
                            "\" to bytes=" + std::to_string(from) + "-.");
  };
  constexpr std::string_view kUnit = "bytes ";
  if (from <= 0 || contentRange.substr(0, kUnit.size()) != kUnit) throw refuse();
  const std::string_view rangeText = contentRange.substr(kUnit.size());
  const size_t dash = rangeText.find('-');
  const size_t slash = rangeText.find('/');
  if (dash == std::string_view::npos || slash == std::string_view::npos || slash < dash) {
    throw refuse();
  }
  const auto first = Count(rangeText.substr(0, dash));
  const auto last = Count(rangeText.substr(dash + 1, slash - dash - 1));
  const std::string_view totalText = rangeText.substr(slash + 1);
  const auto total = totalText == "*" ? std::optional<std::int64_t>(-1) : Count(totalText);
  if (!first || !last || !total || *first != from || *last < *first ||
      (*total >= 0 && *total - 1 != *last) ||
      (contentLength >= 0 && contentLength != *last - *first + 1)) {
    throw refuse();
  }
  return from;
}

}  // namespace rz::platform
