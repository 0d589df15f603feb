/*
 * Builds and keeps the widgets of an export panel's file, size and matte rows, along with the path
 * rules such panels share. The panel passed in parents every widget, while the three row layouts
 * stay unparented until the panel places them in its form. overwriteAsked tells whether the
 * current path was already confirmed for replacing; it is cleared whenever the path is set or
 * typed. The format list, held in menu order, drives matching an extension to a format and giving
 * a path the extension of the chosen format.
 */
#include "MorvNode/Interface/ExportPanelControls.h"

#include <algorithm>

#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>

#include "MorvNode/Document/MVDocument.h"
#include "MorvNode/Interface/LineEditSizing.h"
#include "Platform/Numbers.h"

ExportPanelControls::ExportPanelControls(QWidget* panel, const std::vector<std::string>& formats)
    : pathField(new QLineEdit(panel)), chooseButton(new QPushButton(QObject::tr("Choose..."), panel)),
      pathRow(new QHBoxLayout), scaleToDisplayButton(new QCheckBox(QObject::tr("Scale to display"), panel)),
      sizeXField(new QLineEdit(panel)), sizeYField(new QLineEdit(panel)),
      pixelLabel(new QLabel(QStringLiteral("px"), panel)), sizeRow(new QHBoxLayout),
      matteButton(new QCheckBox(QObject::tr("Matte"), panel)),
      matteLabel(new QLabel(QObject::tr("Background for transparent parts:"), panel)), matteWell(new QPushButton(panel)),
      matteRow(new QHBoxLayout), formats_(formats)
{
  // The field takes the row's spare width; the button keeps its own.
  pathRow->addWidget(pathField, 1);
  pathRow->addWidget(chooseButton);

  scaleToDisplayButton->setToolTip(QObject::tr("Export at the size the preview shows the artwork"));
  sizeXField->setAccessibleName(QObject::tr("Width"));
  sizeYField->setAccessibleName(QObject::tr("Height"));
  sizeRow->addWidget(sizeXField);
  sizeRow->addWidget(new QLabel(QStringLiteral("x"), panel));
  sizeRow->addWidget(sizeYField);
  sizeRow->addWidget(pixelLabel);

  matteWell->setAccessibleName(QObject::tr("Matte color"));
  matteWell->setFixedWidth(48);
  matteRow->addWidget(matteButton);
  matteRow->addWidget(matteLabel);
  matteRow->addWidget(matteWell);
  matteRow->addStretch(1);

  // A name typed by hand was not asked about.
  QObject::connect(pathField, &QLineEdit::textEdited, panel, [this] { overwriteAsked = false; });
}

QString ExportPanelControls::initialFolder(const MVDocument& document, QStandardPaths::StandardLocation fallback)
{
  QString folder;
  // The folder of the last export is used only while it still exists; after it come the export
  // path's folder and then the document file's folder.
  if (const auto& written = document.lastExportFolder(); written && QFileInfo(QString::fromStdString(written->string())).isDir()) {
    folder = QString::fromStdString(written->string());
  } else if (const auto& path = document.exportPath()) {
    folder = QString::fromStdString(path->parent_path().string());
  } else if (const auto& file = document.fileURL()) {
    folder = QString::fromStdString(file->parent_path().string());
  }
  // A choice that is empty or no folder falls back to the standard location, and then to the home
  // folder.
  if (folder.isEmpty() || !QFileInfo(folder).isDir()) {
    folder = QStandardPaths::writableLocation(fallback);
  }
  if (folder.isEmpty() || !QFileInfo(folder).isDir()) {
    folder = QDir::homePath();
  }
  return folder;
}

void ExportPanelControls::fitSizeFields()
{
  for (QLineEdit* field : {sizeXField, sizeYField}) {
    // Each field is at least wide enough for five digits, or for its current text when that is
    // wider.
    const int digits = LineEditSizing::widthForText(*field, QStringLiteral("00000"));
    field->setMinimumWidth(std::max(digits, LineEditSizing::widthForText(*field, field->text())));
  }
}

std::optional<double> ExportPanelControls::typedSize(const QLineEdit& field)
{
  double value = 0.0;
  // Returns nullopt only for text that does not parse; any number, zero or negative included, is
  // returned as it is.
  if (!pf::parseDouble(field.text().toStdString(), value)) {
    return std::nullopt;
  }
  return value;
}

void ExportPanelControls::setFilePath(const QString& path)
{
  pathField->setText(path);
  overwriteAsked = false;
}

void ExportPanelControls::applyFormatExtension(const QString& format)
{
  const QString path = pathField->text();
  // Only a changed path is set, so a path that already ends right keeps its overwriteAsked.
  const QString wanted = ExportPanelFields::pathWithExtension(path, format, formats_);
  if (wanted != path) {
    setFilePath(wanted);
  }
}

std::optional<int> ExportPanelControls::typedFormat() const
{
  // Trimmed, so spaces around the name do not hide its extension.
  return ExportPanelFields::formatNamedByExtension(filePath().trimmed(), formats_);
}

std::optional<QString> ExportPanelControls::pathToExport() const
{
  const QString path = filePath().trimmed();
  // A path ending in a separator has an empty file name, so it gives nullopt just as an empty path
  // does.
  if (path.isEmpty() || QFileInfo(path).fileName().isEmpty()) {
    return std::nullopt;
  }
  return path;
}
