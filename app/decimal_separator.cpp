#include "app/decimal_separator.h"

#include <langinfo.h>
#include <locale.h>

namespace chartfile {

std::string currentDecimalSeparator() {
  // A locale object of its own: the process locale is left as it is.
  const locale_t numeric = ::newlocale(LC_NUMERIC_MASK, "", static_cast<locale_t>(nullptr));
  if (numeric == static_cast<locale_t>(nullptr)) return ".";
  std::string separator = ::nl_langinfo_l(RADIXCHAR, numeric);
  ::freelocale(numeric);
  return separator.empty() ? "." : separator;
}

}  // namespace chartfile
