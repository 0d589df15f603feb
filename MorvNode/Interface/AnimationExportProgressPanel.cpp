/*
 * Shows the progress of a running export in a modal dialog with a bar, two labels and a Cancel
 * button, and closes itself when the export reports its end. The constructor taking an export
 * wraps that export's abort and running query as the two callbacks of the general constructor, so
 * the panel itself only ever calls `cancel_` and `isRunning_`. Progress reports set the labels and
 * either a determinate value in thousandths or a busy bar. The finished report records the outcome
 * and closes the dialog, accepted only for `Written`. `reject` turns closing into a cancel request
 * for as long as the export still runs and no outcome has arrived.
 */
#include "MorvNode/Interface/AnimationExportProgressPanel.h"

#include <algorithm>
#include <cmath>

#include <QDialogButtonBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "MorvNode/Document/MVAnimationExport.h"

namespace {

// The bar's determinate range: fractions in thousandths.
constexpr int kProgressSteps = 1000;

}  // namespace

// The lambdas keep a reference to the export, so the export must outlive the panel.
AnimationExportProgressPanel::AnimationExportProgressPanel(MVAnimationExport& animationExport, QWidget* parent)
    : AnimationExportProgressPanel([&animationExport] { animationExport.exportAbort(); },
                                   [&animationExport] { return animationExport.isRunning(); }, parent)
{
}

AnimationExportProgressPanel::AnimationExportProgressPanel(std::function<void()> cancel,
                                                           std::function<bool()> isRunning, QWidget* parent)
    : QDialog(parent), cancel_(std::move(cancel)), isRunning_(std::move(isRunning))
{
  setWindowTitle(tr("Export animation"));
  setModal(true);
  progressBar_ = new QProgressBar(this);
  // Determinate and empty until the first report arrives.
  progressBar_->setRange(0, kProgressSteps);
  progressBar_->setValue(0);
  progressBar_->setTextVisible(false);
  leftLabel_ = new QLabel(this);
  rightLabel_ = new QLabel(this);
  rightLabel_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  auto* labels = new QHBoxLayout;
  labels->addWidget(leftLabel_, 1);
  labels->addWidget(rightLabel_, 1);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Cancel, this);
  cancelButton_ = buttons->button(QDialogButtonBox::Cancel);
  connect(buttons, &QDialogButtonBox::rejected, this, &AnimationExportProgressPanel::reject);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(progressBar_);
  layout->addLayout(labels);
  layout->addWidget(buttons);
  setMinimumWidth(420);
}

void AnimationExportProgressPanel::animationExportProgress(const std::string& leftLabel,
                                                           const std::string& rightLabel,
                                                           std::optional<double> fraction)
{
  leftLabel_->setText(QString::fromStdString(leftLabel));
  rightLabel_->setText(QString::fromStdString(rightLabel));
  if (fraction) {
    // The range is set again because an earlier report may have switched the bar to indeterminate.
    // Example: a fraction of 0.4567 gives 456.7, which rounds to 457. A fraction of 1.2 clamps to
    // 1000.
    progressBar_->setRange(0, kProgressSteps);
    progressBar_->setValue(static_cast<int>(std::lround(std::clamp(*fraction, 0.0, 1.0) * kProgressSteps)));
  } else {
    // When minimum and maximum are both 0, Qt shows a busy indicator.
    progressBar_->setRange(0, 0);  // indeterminate
  }
}

void AnimationExportProgressPanel::animationExportFinished(Outcome outcome)
{
  // The outcome is stored before closing, so `reject` (below) passes straight through for this and
  // any later close.
  outcome_ = outcome;
  if (outcome == Outcome::Written) {
    QDialog::accept();
  } else {
    QDialog::reject();
  }
}

void AnimationExportProgressPanel::reject()
{
  // With an outcome already recorded, or the export no longer running, there is nothing to cancel,
  // so the dialog closes directly. Otherwise the dialog stays open until `animationExportFinished`
  // arrives.
  if (outcome_ || !isRunning_()) {
    QDialog::reject();
    return;
  }
  // Only a request: the export stops at its next step and then closes the panel.
  cancelButton_->setEnabled(false);
  leftLabel_->setText(tr("Cancelling..."));
  cancel_();
}
