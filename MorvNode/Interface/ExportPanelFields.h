#pragma once

#include <optional>
#include <string>
#include <vector>

#include <QString>

#include "Platform/Color.h"

class QWidget;

// What the image and animation export panels share: the texts of their size fields, the matte
// colour well and its colour dialog, the file name that follows the chosen format, and the
// question before an existing file is replaced. Main thread only.
class ExportPanelFields {
public:
  // Sizes as the evaluator and the fields read them back: no exponent, no locale.
  static QString sizeText(double value);
  // The well shows the colour; without one it keeps what it showed.
  static void showMatteColor(QWidget& well, const std::optional<pf::Color>& color);
  // The colour chosen in the standard dialog, starting from `current` (white without one);
  // nullopt when the dialog was cancelled.
  static std::optional<pf::Color> askForMatteColor(QWidget* parent, const std::optional<pf::Color>& current);
  // The index in `formats` of the format that the extension of `path` names, in any case ("jpeg"
  // also names "jpg", "tif" "tiff", "mpeg4" "mp4"); nullopt for no extension or another one.
  static std::optional<int> formatNamedByExtension(const QString& path, const std::vector<std::string>& formats);
  // `path` ending in an extension of `format`: one that names another format of `formats` is
  // replaced, one that names `format` already is kept as typed, and any other is kept and
  // followed by ".format" (a name is never written in a format its extension does not say).
  static QString pathWithExtension(const QString& path, const QString& format, const std::vector<std::string>& formats);
  // True when nothing is at `path`, or the user chose to replace it.
  static bool confirmReplacing(QWidget* parent, const QString& title, const QString& path);
};
