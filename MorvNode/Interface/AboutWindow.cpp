/*
 * A small dialog naming the application. Each time openAbout runs, it fills in the version text,
 * sizes the window to its contents, centres it on the primary screen's available area and brings
 * it to the front.
 */
#include "MorvNode/Interface/AboutWindow.h"

#include <QDialogButtonBox>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QVBoxLayout>

#include "MorvNode/Document/MVApplicationResources.h"
#include "MorvNode/Interface/InterfaceHelper.h"

AboutWindow::AboutWindow(QWidget* parent)
  : QDialog(parent)
{
  setWindowTitle(tr("About Morvalis"));
  InterfaceHelper::setUpAuxiliaryWindow(*this, false);
  auto* layout = new QVBoxLayout(this);
  auto* name = new QLabel(QStringLiteral("<b style='font-size:18pt'>Morvalis</b>"));
  name->setAlignment(Qt::AlignCenter);
  versionField_ = new QLabel;
  versionField_->setAlignment(Qt::AlignCenter);
  // The version can be selected with the mouse, so it can be copied.
  versionField_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  auto* text = new QLabel(tr("Generative vector graphics from a graph of nodes."));
  text->setAlignment(Qt::AlignCenter);
  text->setWordWrap(true);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  layout->addWidget(name);
  layout->addWidget(versionField_);
  layout->addWidget(text);
  layout->addWidget(buttons);
}

void AboutWindow::openAbout()
{
  versionField_->setText(QStringLiteral("v %1").arg(QString::fromStdString(MVApplicationResources::applicationVersion())));
  // The size is adjusted before centring, so rect() already fits the new text.
  adjustSize();
  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    // For an available area of 1920×1080 at the origin, the centre is (959, 539). A 300×200
    // window, whose rect centre is (149, 99), then moves to (810, 440).
    move(screen->availableGeometry().center() - rect().center());
  }
  show();
  raise();
  activateWindow();
}
