#pragma once

// DrawingContext::walkFlattened, for the files that walk the current path flattened (dense fills,
// stroke pricing): the path is copied in surface space, where Cairo's coordinates are exact, and
// flattened by Cairo kFlattenedPartElements elements at a time, each part's lines handed on and
// dropped before the next part is flattened. Only one part's lines are held at once.

#include <algorithm>
#include <cstddef>

#include <cairo.h>

#include "Platform/CairoBridge.h"
#include "Platform/DrawingContext.h"

namespace pf {

namespace detail {

// A path is flattened at most this many of its elements at a time (see walkFlattened).
constexpr int kFlattenedPartElements = 1024;

}  // namespace detail

template <typename Move, typename Line>
bool DrawingContext::walkFlattened(Move&& move, Line&& line)
{
  ++flatteningWalks_;
  cairo_t* cr = context_.get();
  // In surface space: the path is put back as it was, and each curve flattens into the lines it
  // flattens into in the whole.
  cairo_matrix_t matrix;
  cairo_path_t* path = detail::copyPathInSurfaceSpace(cr, matrix);
  if (path == nullptr) {
    return false;
  }
  Point start;
  Point at;
  int inPart = 0;
  // Flattens the part gathered as Cairo's path (from a move to where it starts) and walks it.
  const auto walkPart = [&] {
    if (inPart > 0) {
      cairo_path_t* flat = cairo_copy_path_flat(cr);
      if (flat->status == CAIRO_STATUS_SUCCESS) {
        mostFlattenedLinesHeld_ = std::max(mostFlattenedLinesHeld_, static_cast<std::size_t>(flat->num_data / 2));
        Point last;
        for (int i = 0; i < flat->num_data; i += flat->data[i].header.length) {
          const cairo_path_data_t& part = flat->data[i];
          if (part.header.type == CAIRO_PATH_CLOSE_PATH) {
            continue;
          }
          const Point point(flat->data[i + 1].point.x, flat->data[i + 1].point.y);
          if (part.header.type == CAIRO_PATH_LINE_TO) {
            line(last, point);
            linesWalked_ += 1;
          }
          last = point;
        }
      }
      cairo_path_destroy(flat);
    }
    inPart = 0;
    cairo_new_path(cr);
    cairo_move_to(cr, at.x, at.y);
  };
  cairo_new_path(cr);
  for (int i = 0; i < path->num_data; i += path->data[i].header.length) {
    const cairo_path_data_t* data = &path->data[i];
    switch (data->header.type) {
    case CAIRO_PATH_MOVE_TO:
      walkPart();
      start = at = Point(data[1].point.x, data[1].point.y);
      move(start);
      cairo_new_path(cr);
      cairo_move_to(cr, at.x, at.y);
      break;
    case CAIRO_PATH_LINE_TO:
      at = Point(data[1].point.x, data[1].point.y);
      cairo_line_to(cr, at.x, at.y);
      ++inPart;
      break;
    case CAIRO_PATH_CURVE_TO:
      at = Point(data[3].point.x, data[3].point.y);
      cairo_curve_to(cr, data[1].point.x, data[1].point.y, data[2].point.x, data[2].point.y, at.x, at.y);
      ++inPart;
      break;
    case CAIRO_PATH_CLOSE_PATH:
      // The line back to the start, which Cairo would leave out of a part where it has no length.
      if (at == start) {
        line(at, start);
      } else {
        cairo_line_to(cr, start.x, start.y);
        ++inPart;
      }
      at = start;
      break;
    }
    if (inPart >= detail::kFlattenedPartElements) {
      walkPart();
    }
  }
  walkPart();
  cairo_new_path(cr);
  cairo_append_path(cr, path);
  cairo_path_destroy(path);
  cairo_set_matrix(cr, &matrix);
  return true;
}

}  // namespace pf
