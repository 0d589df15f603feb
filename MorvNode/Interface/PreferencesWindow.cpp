/*
 * Builds the preferences dialog from two tables of check boxes, an appearance combo, two size
 * fields and a units combo. showPreferences fills every control from pf::UserDefaults, and
 * closePreferencesWindow writes them back only on Save. The check boxes sit in checkBoxes_ under
 * their preference key, which is also the key they are stored under. The size fields are checked
 * at each end of editing and again on Save; acceptedSizeX_ and acceptedSizeY_ keep the last number
 * they held, so a field holding text that is no number falls back to it.
 */
#include "MorvNode/Interface/PreferencesWindow.h"

#include <algorithm>
#include <cmath>

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include "MorvNode/Document/MVExportSettings.h"
#include "MorvNode/Interface/InterfaceHelper.h"
#include "Platform/Format.h"
#include "Platform/UserDefaults.h"

namespace {

// key names the stored preference and the map entry; title is the check box's text, passed through
// tr.
struct CheckBoxPreference {
  const char* key;
  const char* title;
};

// In the order Save stores them (the size fields come between the two groups).
constexpr CheckBoxPreference kFirstCheckBoxes[] = {
    {"Snap nodes to grid", "Snap nodes to grid"},
    {"Automatically move connected nodes", "Automatically move connected nodes"},
    {"Auto connect new Element nodes", "Auto connect new element nodes"},
    {"Enable new change node defaults", "New change nodes use the newer defaults"},
    {"Add nodes by dragging new connection", "Add nodes by dragging a new connection"},
    {"Enable Scroll Wheel Value Editing", "Edit values with the scroll wheel"},
    {"Show deprecation warnings", "Show deprecation warnings"},
    {"Open New Document At Startup", "Open a new document at start-up"},
    {"New document include default nodes", "New documents include the default nodes"},
};
constexpr CheckBoxPreference kSecondCheckBoxes[] = {
    {"Clipping rendering sub-pixel overlaps", "Clipping covers sub-pixel overlaps"},
    {"Paste vector graphics as custom shapes", "Paste vector graphics as custom shapes"},
    {"Copy scaled to display scale", "Copy scaled to the display scale"},
    {"Copy always include clipping rect", "Copy always includes the clipping rectangle"},
};

// The field's size within 1 to 20000; `kept` when the text is no number.
double clampedSize(const QLineEdit& field, double kept)
{
  // Examples: " 250 " gives 250, "-5" gives 1, "30000" gives 20000, "abc" gives kept. A NaN would
  // pass std::clamp unchanged, so it is refused like text that is no number.
  bool ok = false;
  const double value = field.text().trimmed().toDouble(&ok);
  if (!ok || std::isnan(value)) {
    return kept;
  }
  return std::clamp(value, 1.0, 20000.0);
}

QString sizeText(double value)
{
  // %g gives the shortest form: 800 shows as "800" and 1.5 as "1.5", with at most six significant
  // digits, so 12345.67 shows as "12345.7".
  return QString::fromStdString(pf::format("%g", value));
}

}  // namespace

PreferencesWindow::PreferencesWindow(QWidget* parent)
  : QDialog(parent)
{
  setWindowTitle(tr("Preferences"));
  InterfaceHelper::setUpAuxiliaryWindow(*this, false);
  auto* layout = new QVBoxLayout(this);
  auto* form = new QFormLayout;
  interfaceMode_ = new QComboBox(this);
  interfaceMode_->addItems({tr("Follow the desktop"), tr("Light"), tr("Dark")});
  // activated fires only on a user's choice, not on setCurrentIndex, so filling the combo in
  // showPreferences does not apply the mode again.
  connect(interfaceMode_, &QComboBox::activated, this,
          [this](int index) { InterfaceHelper::setInterfaceMode(index); });
  form->addRow(tr("Appearance:"), interfaceMode_);
  layout->addLayout(form);
  // Both groups go into the same column, in table order, below the appearance row.
  for (const CheckBoxPreference& preference : kFirstCheckBoxes) {
    auto* box = new QCheckBox(tr(preference.title), this);
    checkBoxes_[preference.key] = box;
    layout->addWidget(box);
  }
  for (const CheckBoxPreference& preference : kSecondCheckBoxes) {
    auto* box = new QCheckBox(tr(preference.title), this);
    checkBoxes_[preference.key] = box;
    layout->addWidget(box);
  }
  auto* sizes = new QFormLayout;
  sizeX_ = new QLineEdit(this);
  sizeY_ = new QLineEdit(this);
  // editingFinished comes on Return or on losing focus; both fields are checked together, so
  // leaving either one also rewrites the other's text.
  connect(sizeX_, &QLineEdit::editingFinished, this, [this] { preferencesCheckDefaultSize(); });
  connect(sizeY_, &QLineEdit::editingFinished, this, [this] { preferencesCheckDefaultSize(); });
  sizes->addRow(tr("New document width:"), sizeX_);
  sizes->addRow(tr("New document height:"), sizeY_);
  sizeUnits_ = new QComboBox(this);
  // The units copies and PDF frames are drawn in, in the order their stored index names them.
  for (const std::string& title : MVExportSettings::vectorSizeUnitTitles()) {
    sizeUnits_->addItem(QString::fromStdString(title));
  }
  sizes->addRow(tr("Copied vectors size units:"), sizeUnits_);
  layout->addLayout(sizes);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Save | QDialogButtonBox::Cancel, this);
  connect(buttons, &QDialogButtonBox::accepted, this, [this] { closePreferencesWindow(true); });
  connect(buttons, &QDialogButtonBox::rejected, this, [this] { closePreferencesWindow(false); });
  layout->addWidget(buttons);
}

QCheckBox* PreferencesWindow::checkBox(const std::string& key) const
{
  const auto found = checkBoxes_.find(key);
  return found == checkBoxes_.end() ? nullptr : found->second;
}

void PreferencesWindow::showPreferences()
{
  pf::UserDefaults& defaults = pf::UserDefaults::standard();
  interfaceMode_->setEnabled(InterfaceHelper::darkModeAvailable());
  // The three entries are indices 0 to 2, so a stored value out of that range selects the nearest
  // end.
  interfaceMode_->setCurrentIndex(static_cast<int>(std::clamp(defaults.integerForKey("Interface Mode"), 0LL, 2LL)));
  for (const auto& [key, box] : checkBoxes_) {
    box->setChecked(defaults.boolForKey(key));
  }
  // Read as stored, without clamping; they are clamped only once a field's editing ends or Save is
  // pressed.
  acceptedSizeX_ = defaults.doubleForKey("New document default size X");
  acceptedSizeY_ = defaults.doubleForKey("New document default size Y");
  sizeX_->setText(sizeText(acceptedSizeX_));
  sizeY_->setText(sizeText(acceptedSizeY_));
  sizeUnits_->setCurrentIndex(
      static_cast<int>(std::clamp(defaults.integerForKey("Copy vectors size units"), 0LL,
                                  static_cast<long long>(sizeUnits_->count()) - 1)));
  // adjustSize runs first so that rect() has the dialog's final size before the window is centred
  // on the screen's free area.
  adjustSize();
  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    move(screen->availableGeometry().center() - rect().center());
  }
  show();
  raise();
  activateWindow();
}

void PreferencesWindow::preferencesCheckDefaultSize()
{
  // A text that is no number gives back the size the field held before.
  acceptedSizeX_ = clampedSize(*sizeX_, acceptedSizeX_);
  acceptedSizeY_ = clampedSize(*sizeY_, acceptedSizeY_);
  sizeX_->setText(sizeText(acceptedSizeX_));
  sizeY_->setText(sizeText(acceptedSizeY_));
}

void PreferencesWindow::closePreferencesWindow(bool save)
{
  pf::UserDefaults& defaults = pf::UserDefaults::standard();
  if (save) {
    defaults.setInteger("Interface Mode", interfaceMode_->currentIndex());
    for (const CheckBoxPreference& preference : kFirstCheckBoxes) {
      defaults.setBool(preference.key, checkBoxes_.at(preference.key)->isChecked());
    }
    // Checked again here so that text still being edited when Save is pressed is clamped before it
    // is stored.
    preferencesCheckDefaultSize();
    defaults.setDouble("New document default size X", acceptedSizeX_);
    defaults.setDouble("New document default size Y", acceptedSizeY_);
    for (const CheckBoxPreference& preference : kSecondCheckBoxes) {
      defaults.setBool(preference.key, checkBoxes_.at(preference.key)->isChecked());
    }
    defaults.setInteger("Copy vectors size units", sizeUnits_->currentIndex());
    defaults.synchronize();
  } else {
    // A mode tried out in the pop-up goes back to the stored one.
    InterfaceHelper::setInterfaceMode(defaults.integerForKey("Interface Mode"));
  }
  hide();
  // Emitted for both Save and Cancel, after the window is hidden.
  emit closed();
}

// Escape and the window's close button reach reject; routing it here gives them Cancel's effect,
// including restoring the stored appearance mode.
void PreferencesWindow::reject()
{
  closePreferencesWindow(false);
}
