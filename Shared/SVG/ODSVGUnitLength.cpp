/*
 * Builds lengths that are either plain user-space numbers or percentages held as fractions. It
 * reads them from attribute text, resolves percentages against a reference length and writes them
 * back as text.
 */
#include "Shared/SVG/ODSVGUnitLength.h"

#include "Platform/Format.h"
#include "Platform/Numbers.h"
#include "Shared/SVG/ODSVGUtils.h"

ODSVGUnitLength ODSVGUnitLength::unitWithFloat(double value)
{
  return unitWithFloat(value, kPlain);
}

ODSVGUnitLength ODSVGUnitLength::unitWithFloat(double value, long type)
{
  ODSVGUnitLength length;
  length.value_ = value;
  length.type_ = type;
  return length;
}

ODSVGUnitLength ODSVGUnitLength::unitWithPercentageFloat(double fraction)
{
  return unitWithFloat(fraction, kPercentage);
}

std::optional<ODSVGUnitLength> ODSVGUnitLength::unitWithString(std::string_view text)
{
  if (text == "inherit") {
    return std::nullopt;
  }
  // Read at float precision, then scaled by the unit: "2in" gives 192 plain, "50%" gives 0.5 as a
  // percentage.
  double value = static_cast<double>(static_cast<float>(pf::doubleValue(text)));
  long type = kPlain;
  if (!text.empty() && text.back() == '%') {
    value /= 100.0;
    type = kPercentage;
  } else {
    value *= ODSVGUtils::absoluteUnitFactor(text);
  }
  return unitWithFloat(value, type);
}

std::optional<ODSVGUnitLength> ODSVGUnitLength::unitWithPercentageString(std::string_view text)
{
  std::optional<ODSVGUnitLength> length = unitWithString(text);
  if (length) {
    // Only the kind changes: "0.5" becomes a 0.5 fraction, shown as 50%.
    length->type_ = kPercentage;
  }
  return length;
}

double ODSVGUnitLength::computeValue(double reference) const
{
  if (type_ == kPercentage) {
    // A fraction of 0.25 with a reference of 200 gives 50.
    return value_ * 100.0 * (reference / 100.0);
  }
  return value_;
}

std::string ODSVGUnitLength::stringValue() const
{
  if (type_ == kPercentage) {
    if (writesFraction_) {
      return pf::format("%g", value_);
    }
    return pf::format("%g%%", value_ * 100.0);
  }
  return pf::format("%g", value_);
}

std::string ODSVGUnitLength::description() const
{
  return pf::format("%f%@", value_, type_ == kPercentage ? "%" : "");
}
