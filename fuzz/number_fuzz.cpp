// Feeds arbitrary text to the reading of the leading number of a text box (and of a geometry
// code), and checks it against the data-file token reader and against itself: reading stops at
// the first character that cannot continue a number, and every form the data format writes
// reads back.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "model/text_format.h"

namespace {

// A token that both readers must read alike: a sign, digits, a period and an exponent letter
// only (the data reader also takes "inf" and "nan", the text reader does not).
bool PlainToken(std::string_view text) {
  if (text.empty()) return false;
  for (char ch : text) {
    const bool plain = (ch >= '0' && ch <= '9') || ch == '+' || ch == '-' || ch == '.' ||
                       ch == 'E' || ch == 'e' || ch == 'D' || ch == 'd';
    if (!plain) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const double value = dravik::ReadNumber(text);
  if (value != value) std::abort();  // digits never make a not-a-number

  // "#" can neither continue nor precede a number: what follows it is never read.
  const std::size_t cut = text.find('#');
  if (cut != std::string::npos &&
      dravik::ReadNumber(std::string_view(text).substr(0, cut)) != value) {
    std::abort();
  }

  if (PlainToken(text)) {
    const std::optional<double> token = dravik::ParseDataNumber(text);
    if (token && *token != value) std::abort();
  }

  // A text box shows what it reads in the message format, and a data file in the data format;
  // both must read back to a number of the same kind.
  const float single = dravik::ToSingle(value);
  const auto sameKind = [&](double read) {
    return (read < 0) == (single < 0) && (read == 0) == (single == 0);
  };
  if (std::isfinite(single) && !sameKind(dravik::ReadNumber(dravik::FormatMessage(single)))) {
    std::abort();
  }
  const std::string storedText = dravik::FormatData(single);  // " 1.5 " or "-.25 "
  std::string_view written = storedText;
  if (written.front() == ' ') written.remove_prefix(1);
  written.remove_suffix(1);
  const std::optional<double> stored = dravik::ParseDataNumber(written);
  if (!stored || !sameKind(*stored)) std::abort();
  return 0;
}
