/*
 * Rounds a value to what a numeric field would display and read back.
 */
#include "Platform/TypedNumber.h"

#include <cmath>

#include "Platform/Numbers.h"

namespace pf {

double roundedAsTyped(double value)
{
  if (!std::isfinite(value)) {
    return value;
  }
  return doubleValue(formatG(value, kFieldSignificantDigits));
}

}  // namespace pf
