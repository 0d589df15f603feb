// The area a content stream's pictures paint: its operators walked for the current matrix (q, Q,
// cm) at each picture it draws ("/Name Do" and inline images), each draw's unit square mapped
// into the stream's own space and clipped to what clips the stream (a page's box, a form's
// /BBox). Poppler has Cairo paint a picture through the matrix it is drawn with, however few its
// pixels: a picture of 2 x 2 pixels drawn with a matrix of 100,000 points a side paints every
// pixel of the page it covers, and one drawn beside the page paints none (the page is drawn
// clipped to its box). Numbers are read as poppler reads them (no exponent); an operator whose
// operands are not all numbers is passed over, as poppler passes over it. Time goes by the
// content's bytes; memory by its deepest nesting of q, kMostSavedStates at most.

#include "Platform/PdfScanParts.h"

#include <array>
#include <charconv>
#include <cmath>

namespace pf::pdfscan {

namespace {

// Past this depth of q the matrices are no longer followed: every draw paints at most the clip.
constexpr std::size_t kMostSavedStates = std::size_t{1} << 16;

// A number as poppler's lexer takes it: an optional sign, digits and at most one point.
std::optional<double> realOf(std::string_view token)
{
  std::size_t at = 0;
  if (!token.empty() && (token[0] == '+' || token[0] == '-')) {
    at = 1;
  }
  bool digit = false;
  bool point = false;
  for (std::size_t i = at; i < token.size(); ++i) {
    if (token[i] >= '0' && token[i] <= '9') {
      digit = true;
    } else if (token[i] == '.' && !point) {
      point = true;
    } else {
      return std::nullopt;
    }
  }
  if (!digit) {
    return std::nullopt;
  }
  // What is left reads as strtod reads it ("5.", ".5" included).
  const std::string_view text = token.substr(at);
  double value = 0.0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error == std::errc::result_out_of_range) {
    // Digits past a double's range: poppler's sum of them overflows.
    value = std::numeric_limits<double>::infinity();
  } else if (error != std::errc() || end != text.data() + text.size()) {
    return std::nullopt;
  }
  return token[0] == '-' ? -value : value;
}

}  // namespace

Matrix Matrix::then(const Matrix& outer) const
{
  return {a * outer.a + b * outer.c,         a * outer.b + b * outer.d,
          c * outer.a + d * outer.c,         c * outer.b + d * outer.d,
          e * outer.a + f * outer.c + outer.e, e * outer.b + f * outer.d + outer.f};
}

double Matrix::areaScale() const
{
  return std::fabs(a * d - b * c);
}

double Box::area() const
{
  const double width = x1 - x0;
  const double height = y1 - y0;
  return width > 0.0 && height > 0.0 ? width * height : 0.0;
}

Box Box::mapped(const Matrix& m) const
{
  const double xs[4] = {x0, x1, x0, x1};
  const double ys[4] = {y0, y0, y1, y1};
  Box out{std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity(),
          -std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()};
  for (int i = 0; i < 4; ++i) {
    const double x = xs[i] * m.a + ys[i] * m.c + m.e;
    const double y = xs[i] * m.b + ys[i] * m.d + m.f;
    out.x0 = std::min(out.x0, x);
    out.y0 = std::min(out.y0, y);
    out.x1 = std::max(out.x1, x);
    out.y1 = std::max(out.y1, y);
  }
  return out;
}

namespace {

// The `count` numbers of an array given directly; nullopt for anything else.
std::optional<std::array<double, 6>> numbersOf(const Value* value, std::size_t count)
{
  if (!value || value->kind != Lexer::Kind::ArrayOpen || value->items.size() != count) {
    return std::nullopt;
  }
  std::array<double, 6> numbers{};
  for (std::size_t i = 0; i < count; ++i) {
    const Value& item = value->items[i];
    const std::optional<double> number = item.kind == Lexer::Kind::Word && item.reference < 0 ? realOf(item.text) : std::nullopt;
    if (!number) {
      return std::nullopt;
    }
    numbers[i] = *number;
  }
  return numbers;
}

}  // namespace

std::optional<Box> boxOf(const Value* value)
{
  const auto n = numbersOf(value, 4);
  if (!n) {
    return std::nullopt;
  }
  return Box{std::min((*n)[0], (*n)[2]), std::min((*n)[1], (*n)[3]), std::max((*n)[0], (*n)[2]), std::max((*n)[1], (*n)[3])};
}

std::optional<Matrix> matrixOf(const Value* value)
{
  if (!value) {
    return Matrix{};
  }
  const auto n = numbersOf(value, 6);
  if (!n) {
    return std::nullopt;
  }
  return Matrix{(*n)[0], (*n)[1], (*n)[2], (*n)[3], (*n)[4], (*n)[5]};
}

double clippedArea(const Box& box, const std::optional<Box>& clip, double most)
{
  Box clipped = box;
  if (clip) {
    clipped = {std::max(box.x0, clip->x0), std::max(box.y0, clip->y0), std::min(box.x1, clip->x1),
               std::min(box.y1, clip->y1)};
  }
  const double area = clipped.area();
  // A matrix of non-finite or overflowing numbers paints what it may: the most.
  return std::isfinite(area) && !std::isnan(clipped.x0) && !std::isnan(clipped.y0) ? std::min(area, most) : most;
}

PaintedCalls paintedCallsOf(std::span<const std::uint8_t> content, const std::optional<Box>& clip, double most,
                            const std::function<std::optional<FormPlace>(const std::string&)>& placeOf)
{
  PaintedCalls painted;
  std::vector<Matrix> saved;
  Matrix current;
  bool lost = false;  // past kMostSavedStates: the matrix is no longer known
  std::size_t unsaved = 0;  // q past kMostSavedStates not yet ended
  // The operands before an operator: the last six numbers (NaN for a token that is none) and the
  // last name.
  double operands[6] = {NAN, NAN, NAN, NAN, NAN, NAN};
  std::size_t count = 0;
  std::string_view lastName;
  bool nameLast = false;
  const Box unit{0.0, 0.0, 1.0, 1.0};
  const auto drawn = [&](PaintedCalls::PerName& entry) {
    ++entry.draws;
    if (lost) {
      entry.unitArea += most;
      entry.lost = true;
      return;
    }
    entry.unitArea += clippedArea(unit.mapped(current), clip, most);
    entry.scale += std::min(current.areaScale(), most);
    if (!std::isfinite(current.areaScale())) {
      entry.lost = true;
    }
  };
  Lexer lexer(content, 0);
  for (Lexer::Token token = lexer.next(); token.kind != Lexer::Kind::End; token = lexer.next()) {
    if (token.kind != Lexer::Kind::Word) {
      nameLast = token.kind == Lexer::Kind::Name;
      if (nameLast) {
        lastName = token.text;
      }
      operands[count++ % 6] = NAN;
      continue;
    }
    if (const std::optional<double> number = realOf(token.text)) {
      operands[count++ % 6] = *number;
      nameLast = false;
      continue;
    }
    const std::string_view op = token.text;
    if (op == "q") {
      if (saved.size() < kMostSavedStates && unsaved == 0) {
        saved.push_back(current);
      } else {
        ++unsaved;
        lost = true;
      }
    } else if (op == "Q") {
      if (unsaved > 0) {
        --unsaved;
      } else if (!saved.empty()) {
        current = saved.back();
        saved.pop_back();
      }
    } else if (op == "cm" && count >= 6) {
      double m[6];
      bool numbers = true;
      for (std::size_t i = 0; i < 6; ++i) {
        m[i] = operands[(count - 6 + i) % 6];
        numbers = numbers && !std::isnan(m[i]);
      }
      if (numbers) {
        current = Matrix{m[0], m[1], m[2], m[3], m[4], m[5]}.then(current);
      }
    } else if (op == "Do" && nameLast) {
      const std::string name = decodedName(lastName);
      PaintedCalls::PerName& entry = painted.byName[name];
      drawn(entry);
      if (!lost) {
        if (const std::optional<FormPlace> place = placeOf(name); place && place->box) {
          entry.boxArea += clippedArea(place->box->mapped(place->matrix.then(current)), clip, most);
          entry.boxKnown = true;
        }
      }
    } else if (op == "ID") {
      drawn(painted.inlineImages);
      lexer = Lexer(content, endOfInlineImage(content, lexer.at()));
    }
    count = 0;
    nameLast = false;
  }
  return painted;
}

}  // namespace pf::pdfscan
