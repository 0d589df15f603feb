/*
 * Implements the helpers both export panels share: the size text through pf::formatG, the matte
 * well's colour as a style sheet, the colour dialog, the mapping from a file name's extension to
 * an index in the panel's format list, the rewriting of a name for a chosen format, and the
 * replace question. Each function is static and keeps no state. pathWithExtension builds on
 * formatNamedByExtension, so the same extension aliases hold in both.
 */
#include "MorvNode/Interface/ExportPanelFields.h"

#include <algorithm>

#include <QColorDialog>
#include <QDir>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QWidget>

#include "Platform/Numbers.h"

namespace {

QColor qColor(const pf::Color& color)
{
  // pf::Color components are narrowed to float for QColor::fromRgbF, and askForMatteColor widens
  // them back.
  return QColor::fromRgbF(static_cast<float>(color.red()), static_cast<float>(color.green()),
                          static_cast<float>(color.blue()), static_cast<float>(color.alpha()));
}

}  // namespace

QString ExportPanelFields::sizeText(double value)
{
  return QString::fromStdString(pf::formatG(value, 10));
}

void ExportPanelFields::showMatteColor(QWidget& well, const std::optional<pf::Color>& color)
{
  if (color) {
    // The well is painted through its style sheet with the colour's #rrggbb name, so the colour's
    // alpha does not reach the well.
    well.setStyleSheet(QStringLiteral("background-color: %1;").arg(qColor(*color).name()));
  }
}

std::optional<pf::Color> ExportPanelFields::askForMatteColor(QWidget* parent, const std::optional<pf::Color>& current)
{
  const QColor initial = current ? qColor(*current) : QColor(Qt::white);
  const QColor chosen = QColorDialog::getColor(initial, parent, QObject::tr("Matte color"));
  // QColorDialog::getColor returns an invalid colour when the dialog is cancelled.
  if (!chosen.isValid()) {
    return std::nullopt;
  }
  float red = 0;
  float green = 0;
  float blue = 0;
  float alpha = 0;
  chosen.getRgbF(&red, &green, &blue, &alpha);
  return pf::Color::rgb(red, green, blue, alpha);
}

std::optional<int> ExportPanelFields::formatNamedByExtension(const QString& path, const std::vector<std::string>& formats)
{
  QString extension = QFileInfo(path).suffix().toLower();
  // Aliases are folded to the spelling the format list uses before the lookup: "Clip.MPEG4" gives
  // "mpeg4", then "mp4", then the index of "mp4".
  if (extension == QStringLiteral("jpeg")) {
    extension = QStringLiteral("jpg");
  } else if (extension == QStringLiteral("tif")) {
    extension = QStringLiteral("tiff");
  } else if (extension == QStringLiteral("mpeg4")) {
    extension = QStringLiteral("mp4");
  }
  // A name without a suffix, such as "out" or "out.", names no format.
  if (extension.isEmpty()) {
    return std::nullopt;
  }
  const auto found = std::find(formats.begin(), formats.end(), extension.toStdString());
  if (found == formats.end()) {
    return std::nullopt;
  }
  return static_cast<int>(found - formats.begin());
}

QString ExportPanelFields::pathWithExtension(const QString& path, const QString& format,
                                             const std::vector<std::string>& formats)
{
  const QFileInfo info(path);
  // A path with no file name, such as a folder ending in a slash, is returned as typed.
  if (path.isEmpty() || info.fileName().isEmpty()) {
    return path;
  }
  const std::optional<int> named = formatNamedByExtension(path, formats);
  if (named && QString::fromStdString(formats[static_cast<std::size_t>(*named)]) == format) {
    return path;
  }
  QString name = info.fileName();
  // With formats {png, jpg} and format png: "/a/b.jpeg" names jpg, so its suffix and dot go and it
  // becomes "/a/b.png"; "/a/b.txt" names nothing and becomes "/a/b.txt.png"; "/a/b." loses its
  // trailing dot and becomes "/a/b.png".
  if (named) {
    name.chop(info.suffix().size() + 1);
  } else if (name.endsWith(QLatin1Char('.'))) {
    name.chop(1);
  }
  return QDir(info.path()).filePath(name + QStringLiteral(".") + format);
}

bool ExportPanelFields::confirmReplacing(QWidget* parent, const QString& title, const QString& path)
{
  if (!QFileInfo::exists(path)) {
    return true;
  }
  QMessageBox question(QMessageBox::Question, title,
                       QObject::tr("\"%1\" already exists. Do you want to replace it?").arg(QFileInfo(path).fileName()),
                       QMessageBox::Cancel, parent);
  QPushButton* replace = question.addButton(QObject::tr("Replace"), QMessageBox::AcceptRole);
  // Cancel is the default button, so Return or Escape does not replace; only a click on Replace
  // returns true.
  question.setDefaultButton(QMessageBox::Cancel);
  question.exec();
  return question.clickedButton() == replace;
}
