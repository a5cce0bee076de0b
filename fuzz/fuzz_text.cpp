// Fuzz target: number texts. TextValue of any text, and DecimalText of any value, must not
// crash; DecimalText's text read back lies within the rounding of its shown digits (16 or
// 7), and gives the value itself back wherever those digits hold the value exactly.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "text/text.h"

using quendal::DecimalText;
using quendal::Precision;
using quendal::TextValue;

namespace {
void Check(bool condition, const char* what) {
  if (!condition) {
    std::fprintf(stderr, "check failed: %s\n", what);
    std::abort();
  }
}

void CheckValue(double value, Precision precision) {
  // A single-precision caller only ever holds values a float can hold.
  if (precision == Precision::Single) value = static_cast<float>(value);
  if (!std::isfinite(value)) return;
  const quendal::Text text = DecimalText(value, precision);
  const double back = TextValue(text);
  // Sixteen digits of the largest doubles round up past the largest double itself.
  if (!std::isfinite(back) && std::fabs(value) > 1.7976931348623e308) return;
  const double bound = precision == Precision::Double ? 1e-15 : 6e-7;
  Check(std::fabs(back - value) <= bound * std::fabs(value), "TextValue(DecimalText(v)) near v");
  // With 15 significant digits or fewer the text carries the value exactly; except at a
  // power of two, where the doubles below lie twice as close as those above, so that the
  // nearer 16-digit text can round to the lower neighbour.
  char fewDigits[64];
  std::snprintf(fewDigits, sizeof fewDigits, "%.15g", value);
  int exponent = 0;
  const bool powerOfTwo = std::fabs(std::frexp(value, &exponent)) == 0.5;
  if (precision == Precision::Double && !powerOfTwo && std::strtod(fewDigits, nullptr) == value)
    Check(back == value, "TextValue(DecimalText(v)) == v for 15 digits");
  std::snprintf(fewDigits, sizeof fewDigits, "%.6g",
                static_cast<double>(static_cast<float>(value)));
  const float single = static_cast<float>(value);
  if (precision == Precision::Single && !powerOfTwo && std::strtof(fewDigits, nullptr) == single)
    Check(static_cast<float>(back) == single, "float(TextValue(DecimalText(f))) == f for 6 digits");
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const quendal::Text text(reinterpret_cast<const char*>(data), size);
  const double parsed = TextValue(text);
  CheckValue(parsed, Precision::Double);
  CheckValue(parsed, Precision::Single);
  if (size >= sizeof(double)) {
    double raw;
    std::memcpy(&raw, data, sizeof raw);
    CheckValue(raw, Precision::Double);
    float rawSingle;
    std::memcpy(&rawSingle, data, sizeof rawSingle);
    CheckValue(rawSingle, Precision::Single);
  }
  return 0;
}
