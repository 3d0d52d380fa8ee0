#include "platform/regional.h"

#include <langinfo.h>
#include <locale.h>

#include <memory>
#include <string_view>

namespace rz::platform {
namespace {

struct LocaleFree {
  void operator()(locale_t locale) const { freelocale(locale); }
};
using LocaleHandle = std::unique_ptr<std::remove_pointer_t<locale_t>, LocaleFree>;

// The first character of a strftime format that is neither a conversion nor a blank: "/" in
// "%d/%m/%Y", ":" in "%H:%M:%S", "." in "%d.%m.%Y".
std::string SeparatorOf(std::string_view format, const char* fallback) {
  for (size_t i = 0; i < format.size(); ++i) {
    if (format[i] == '%') {
      ++i;
      continue;
    }
    if (format[i] != ' ') return std::string(1, format[i]);
  }
  return fallback;
}

}  // namespace

RegionalFormats UserRegionalFormats() {
  RegionalFormats formats;
  // The process locale as the environment sets it, without touching the global locale.
  LocaleHandle locale(newlocale(LC_ALL_MASK, "", static_cast<locale_t>(nullptr)));
  if (!locale) return formats;
  const char* decimal = nl_langinfo_l(RADIXCHAR, locale.get());
  if (decimal != nullptr && *decimal != '\0') formats.decimalSeparator = decimal;
  formats.dateSeparator = SeparatorOf(nl_langinfo_l(D_FMT, locale.get()), "/");
  formats.timeSeparator = SeparatorOf(nl_langinfo_l(T_FMT, locale.get()), ":");
  return formats;
}

}  // namespace rz::platform
