/*
 * Runs the image export dialog and the export it confirms. The constructor builds the controls,
 * tells the document the panel opened, and proposes a path from the initial folder and the
 * document's proposed file name; the destructor tells it the panel closed. Each control edit goes
 * to the document through exportPanelControlChanged, and updateInterface then shows the
 * MVExportPanelState the document answers, with updating_ keeping those programmatic changes from
 * being sent back. accept checks the path, asks before replacing, hands the choice to the document
 * and runs exportAgain, which starts the document's image export behind a modal progress panel.
 */
#include "MorvNode/Interface/ExportPanel.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QStandardPaths>
#include <QVBoxLayout>

#include <algorithm>
#include <filesystem>

#include "MorvNode/Document/MVDocument.h"
#include "MorvNode/Document/MVImageExport.h"
#include "MorvNode/Interface/AnimationExportProgressPanel.h"
#include "MorvNode/Interface/ExportPanelFields.h"
#include "MorvNode/Interface/InterfaceHelper.h"
#include "MorvNode/Document/MVExportSettings.h"

namespace {

QString formatTitle(const std::string& format)
{
  // "jpg" is titled JPEG; any other format name is shown in upper case, as it is written in the
  // save dialog's filter too.
  return format == "jpg" ? QStringLiteral("JPEG") : QString::fromStdString(format).toUpper();
}

}  // namespace

ExportPanel::ExportPanel(MVDocument& document, QWidget* parent)
    : QDialog(parent), document_(document), controls_(this, MVExportSettings::fileFormats())
{
  setWindowTitle(tr("Export"));
  InterfaceHelper::setUpAuxiliaryWindow(*this, false);
  buildInterface();
  // The document hears of the opening before the folder and file name are asked for and before the
  // first updateInterface, so what they answer follows from it.
  document_.exportPanelOpened();
  const QString folder = ExportPanelControls::initialFolder(document_, QStandardPaths::PicturesLocation);
  setFilePath(QDir(folder).filePath(QString::fromStdString(document_.proposedExportFileName())));
  // The first update also makes the proposed name end in the extension of the format the settings
  // hold.
  updateInterface();
}

ExportPanel::~ExportPanel()
{
  // The path field ends its editing when it loses the focus as the dialog's children go, after
  // this part of the panel has gone.
  disconnect(controls_.pathField, nullptr, this, nullptr);
  // Pairs with exportPanelOpened in the constructor.
  document_.exportPanelClosed();
}

bool ExportPanel::exportFile(MVDocument& document, QWidget* parent)
{
  ExportPanel panel(document, parent);
  // exec returns after accept or reject; exported() is only set when accept ran an export that was
  // written.
  panel.exec();
  return panel.exported();
}

void ExportPanel::buildInterface()
{
  auto* message = new QLabel(tr("Export to vector or pixel-based file"), this);

  formatMenu_ = new QComboBox(this);
  // The menu lists formats in the order of fileFormats, the same list the controls match
  // extensions against, so one index means one format everywhere.
  for (const std::string& format : MVExportSettings::fileFormats()) {
    formatMenu_->addItem(formatTitle(format));
  }
  sizeUnitMenu_ = new QComboBox(this);
  for (const std::string& title : MVExportSettings::vectorSizeUnitTitles()) {
    sizeUnitMenu_->addItem(QString::fromStdString(title));
  }
  // The unit menu follows the px label that the controls already put in the size row.
  controls_.sizeRow->addWidget(sizeUnitMenu_);
  controls_.sizeRow->addStretch(1);

  epsWarning_ = new QLabel(tr("EPS has no transparency: transparent parts of the artwork are drawn as bitmaps."),
                           this);
  svgWarning_ = new QLabel(tr("Blend modes and some image effects may look different in other programs."), this);
  epsWarning_->setWordWrap(true);
  svgWarning_->setWordWrap(true);

  auto* form = new QFormLayout;
  form->addRow(tr("File:"), controls_.pathRow);
  form->addRow(tr("Format:"), formatMenu_);
  form->addRow(tr("Size:"), controls_.sizeRow);
  form->addRow(QString(), controls_.scaleToDisplayButton);
  form->addRow(QString(), controls_.matteRow);

  buttons_ = new QDialogButtonBox(QDialogButtonBox::Cancel, this);
  // The Export button is the dialog's accept-role button; exportButton finds it by that role.
  buttons_->addButton(tr("Export"), QDialogButtonBox::AcceptRole)->setDefault(true);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(message);
  layout->addLayout(form);
  layout->addWidget(epsWarning_);
  layout->addWidget(svgWarning_);
  layout->addWidget(buttons_);

  // accepted reaches the overridden accept, which can return without closing the dialog.
  connect(buttons_, &QDialogButtonBox::accepted, this, &ExportPanel::accept);
  connect(buttons_, &QDialogButtonBox::rejected, this, &ExportPanel::reject);
  connect(controls_.chooseButton, &QPushButton::clicked, this, &ExportPanel::chooseFile);
  connect(controls_.pathField, &QLineEdit::editingFinished, this, &ExportPanel::takeTypedName);
  // Menus send their index and check boxes send 1 or 0, all as the double the document takes.
  connect(formatMenu_, &QComboBox::currentIndexChanged, this,
          [this](int index) { controlChanged(MVExportPanelControl::FormatMenu, index); });
  connect(sizeUnitMenu_, &QComboBox::currentIndexChanged, this,
          [this](int index) { controlChanged(MVExportPanelControl::SizeUnitMenu, index); });
  connect(controls_.scaleToDisplayButton, &QCheckBox::toggled, this,
          [this](bool on) { controlChanged(MVExportPanelControl::ScaleToDisplayButton, on ? 1.0 : 0.0); });
  connect(controls_.matteButton, &QCheckBox::toggled, this,
          [this](bool on) { controlChanged(MVExportPanelControl::MatteButton, on ? 1.0 : 0.0); });
  // editingFinished comes on Return or when the field loses the focus.
  connect(controls_.sizeXField, &QLineEdit::editingFinished, this,
          [this] { sizeFieldEdited(MVExportPanelControl::SizeXField, controls_.sizeXField); });
  connect(controls_.sizeYField, &QLineEdit::editingFinished, this,
          [this] { sizeFieldEdited(MVExportPanelControl::SizeYField, controls_.sizeYField); });
  connect(controls_.matteWell, &QPushButton::clicked, this, &ExportPanel::chooseMatteColor);
}

QPushButton* ExportPanel::exportButton() const
{
  // Scans all the buttons for the first accept-role one; nullptr when there is none.
  const QList<QAbstractButton*> accepting = buttons_->buttons();
  for (QAbstractButton* button : accepting) {
    if (buttons_->buttonRole(button) == QDialogButtonBox::AcceptRole) {
      return qobject_cast<QPushButton*>(button);
    }
  }
  return nullptr;
}

QString ExportPanel::filePath() const
{
  return controls_.filePath();
}

void ExportPanel::setFilePath(const QString& path)
{
  controls_.setFilePath(path);
}

void ExportPanel::updateInterface()
{
  // Setting the menus, boxes and fields below emits their change signals; with updating_ set,
  // controlChanged and sizeFieldEdited drop them.
  updating_ = true;
  const MVExportPanelState state = document_.exportPanelUpdateInterface();
  // An empty formatIndex leaves the menu's current choice.
  if (state.formatIndex) {
    formatMenu_->setCurrentIndex(*state.formatIndex);
  }
  controls_.show(state);
  sizeUnitMenu_->setVisible(state.showsSizeUnitMenu);
  // The index is only applied while the menu shows and when it is in range: an index of -1, or one
  // equal to the count, leaves the current unit.
  if (state.showsSizeUnitMenu && state.sizeUnitIndex >= 0 && state.sizeUnitIndex < sizeUnitMenu_->count()) {
    sizeUnitMenu_->setCurrentIndex(state.sizeUnitIndex);
  }
  epsWarning_->setVisible(state.showsEPSWarning);
  svgWarning_->setVisible(state.showsSVGWarning);
  controls_.applyFormatExtension(QString::fromStdString(state.fileFormat));
  updating_ = false;
  // Runs after updating_ is cleared, since the warnings' visibility may just have changed the
  // needed height.
  fitHeightToContents();
}

void ExportPanel::fitHeightToContents()
{
  // The warnings wrap, so their height follows the panel's width, which the layout's minimum
  // size does not: measured at the width the panel has, or the rows are squeezed to make room.
  // Before the panel shows, showing sizes it (with the same measure).
  if (QLayout* panelLayout = layout(); panelLayout != nullptr && isVisible()) {
    // Activating first makes the size hints reflect the rows and warnings just shown or hidden.
    panelLayout->activate();
    // A measure of 0 leaves the height alone, and the new height never goes below
    // minimumSizeHint's.
    const int needed = hasHeightForWidth() ? heightForWidth(width()) : sizeHint().height();
    if (needed > 0 && needed != height()) {
      resize(width(), std::max(needed, minimumSizeHint().height()));
    }
  }
}

void ExportPanel::controlChanged(MVExportPanelControl control, double value)
{
  // A signal from updateInterface's own filling is not an edit.
  if (updating_) {
    return;
  }
  document_.exportPanelControlChanged(control, value);
  updateInterface();
}

void ExportPanel::sizeFieldEdited(MVExportPanelControl control, QLineEdit* field)
{
  if (updating_) {
    return;
  }
  // Text that does not parse sends nothing; the update below still rewrites the field from the
  // settings.
  if (const std::optional<double> value = ExportPanelControls::typedSize(*field)) {
    document_.exportPanelControlChanged(control, *value);
  }
  // A refused value (not a number, 0 or below) goes back to the size the settings keep.
  updateInterface();
}

void ExportPanel::chooseMatteColor()
{
  // The colour dialog starts from the matte colour the settings hold now; an empty answer means it
  // was cancelled and nothing changes.
  const std::optional<pf::Color> chosen =
      ExportPanelFields::askForMatteColor(this, document_.exportPanelUpdateInterface().matteColor);
  if (!chosen) {
    return;
  }
  // The chosen colour travels as the third argument.
  document_.exportPanelControlChanged(MVExportPanelControl::MatteColorWell, 0.0, *chosen);
  updateInterface();
}

void ExportPanel::chooseFile()
{
  // The filter comes from the format in the settings: "jpg" gives "JPEG files (*.jpg)".
  const std::string format = MVExportSettings::fileFormat(*document_.exportSettings());
  const QString filter = tr("%1 files (*.%2)").arg(formatTitle(format), QString::fromStdString(format));
  const QString chosen = QFileDialog::getSaveFileName(this, tr("Export"), filePath(), filter);
  if (chosen.isEmpty()) {
    return;
  }
  // setFilePath clears overwriteAsked, and takeTypedName may set the path again, which clears it
  // too; noting the chosen file last keeps what it records from being undone.
  setFilePath(chosen);
  takeTypedName();
  controls_.noteChosenFile(chosen);
}

void ExportPanel::takeTypedName()
{
  if (const std::optional<int> typed = controls_.typedFormat(); typed && *typed != formatMenu_->currentIndex()) {
    formatMenu_->setCurrentIndex(*typed);  // the menu's own change: the settings take the format
  }
  // Applied in every case, so the extension also follows the format when the menu was already on
  // it and no change signal came.
  controls_.applyFormatExtension(QString::fromStdString(MVExportSettings::fileFormat(*document_.exportSettings())));
}

void ExportPanel::accept()
{
  // A name typed without finishing its editing still chooses its format and gets its extension
  // before the path is checked.
  takeTypedName();
  const std::optional<QString> path = controls_.pathToExport();
  // An empty path, or one that names no file, keeps the panel open with nothing exported.
  if (!path) {
    return;
  }
  // A path the save dialog already asked about is not asked about again.
  if (!controls_.overwriteAsked && !ExportPanelFields::confirmReplacing(this, tr("Export"), *path)) {
    return;
  }
  // The panel goes before the export's own alerts or notification appear.
  hide();
  // The choice goes to the document before exportAgain, which writes to the document's export
  // path.
  document_.takeExportPanelChoice(std::filesystem::path(path->toStdString()));
  exported_ = exportAgain(document_, parentWidget(), exportHook_);
  // The dialog closes whether or not the export was written; exported_ keeps the result.
  QDialog::accept();
}

bool ExportPanel::exportAgain(MVDocument& document, QWidget* parent)
{
  return exportAgain(document, parent, {});
}

bool ExportPanel::exportAgain(MVDocument& document, QWidget* parent, const ExportHook& hook)
{
  if (!document.exportPath()) {
    return false;
  }
  MVImageExport& imageExport = document.imageExport();
  // Any earlier work observer is cleared; the hook below can still set one.
  imageExport.setWorkObserver({});
  // The progress panel's Cancel and its running check reach the export by reference; the panel
  // lives only while this function runs.
  AnimationExportProgressPanel progress([&imageExport] { imageExport.cancel(); },
                                        [&imageExport] { return imageExport.isRunning(); }, parent);
  progress.setWindowTitle(tr("Export"));
  if (hook) {
    hook(imageExport, progress);
  }
  // A start that is refused leaves nothing to wait for.
  if (!imageExport.start(*document.exportPath(), &progress)) {
    return false;
  }
  // The export may be over already when the loop first ran.
  if (!progress.outcome()) {
    // The modal loop runs only while there is no outcome yet and returns when the panel ends.
    progress.exec();
  }
  // Only a written file counts; a cancelled or failed export gives false.
  return progress.outcome() == MVAnimationExportProgress::Outcome::Written;
}
