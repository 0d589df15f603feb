#pragma once

namespace pf {

// What a number typed in a numeric field holds. A field shows a value with
// kFieldSignificantDigits significant digits (as "%g" writes it) and reads back what it shows, so
// a value the program works out (a drag on the preview, the axis a locked aspect follows) is
// stored as it could have been typed, never 1000.0000000000001.
constexpr int kFieldSignificantDigits = 6;

// `value` rounded to kFieldSignificantDigits significant digits, as a field shows it and reads it
// back; non-finite values come back unchanged.
double roundedAsTyped(double value);

}  // namespace pf
