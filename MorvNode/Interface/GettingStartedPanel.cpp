/*
 * Implements the getting-started tips panel. The tips PDF is found among the application
 * resources, read into memory and kept in document_, and the page index stored in user defaults
 * decides which page is rendered into pageImage_ and shown in the label. The page buttons change
 * the stored index and redraw through gettingStartedUpdateImage, while the check box writes its
 * state straight to user defaults. openQuickHelp and documentWindowShown make the panel a
 * transient of a document window so that it stays in front of it.
 */
#include "MorvNode/Interface/GettingStartedPanel.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include <QCheckBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>
#include <QWindow>

#include "MorvNode/Document/MVApplicationResources.h"
#include "MorvNode/Interface/InterfaceHelper.h"
#include "Platform/FileAccess.h"
#include "Platform/PdfDocument.h"
#include "Platform/UserDefaults.h"
#include "Shared/FeedbackManager/FeedbackManager.h"

namespace {

std::shared_ptr<const pf::PdfDocument> loadTipsDocument()
{
  const std::optional<std::filesystem::path> path =
      MVApplicationResources::pathForResource(GettingStartedPanel::kDocumentName);
  if (!path) {
    return nullptr;
  }
  const std::optional<std::vector<std::uint8_t>> bytes = pf::readRegularFile(*path);
  // No document when the resource is missing, the file cannot be read or it is empty; otherwise
  // whatever PdfDocument::fromData makes of the bytes.
  return !bytes || bytes->empty() ? nullptr : pf::PdfDocument::fromData(*bytes);
}

}  // namespace

GettingStartedPanel::GettingStartedPanel(QWidget* parent)
  : QDialog(parent)
{
  setWindowTitle(tr("Getting Started"));
  InterfaceHelper::setUpAuxiliaryWindow(*this, false);
  setModal(false);
  auto* layout = new QVBoxLayout(this);
  imageView_ = new QLabel;
  imageView_->setAlignment(Qt::AlignCenter);
  imageView_->setMinimumSize(480, 340);
  layout->addWidget(imageView_, 1);
  auto* controls = new QHBoxLayout;
  showAtStartupButton_ = new QCheckBox(tr("Show at startup"));
  previousButton_ = new QPushButton(tr("Previous"));
  pageLabel_ = new QLabel;
  pageLabel_->setAlignment(Qt::AlignCenter);
  nextButton_ = new QPushButton(tr("Next"));
  // Next is the default button, so Return steps forward.
  nextButton_->setDefault(true);
  controls->addWidget(showAtStartupButton_);
  controls->addStretch(1);
  controls->addWidget(previousButton_);
  controls->addWidget(pageLabel_);
  controls->addWidget(nextButton_);
  layout->addLayout(controls);
  connect(previousButton_, &QPushButton::clicked, this, [this] { gettingStartedNext(true); });
  connect(nextButton_, &QPushButton::clicked, this, [this] { gettingStartedNext(false); });
  connect(showAtStartupButton_, &QCheckBox::clicked, this, [this] { gettingStartedChangeShowSetting(); });
}

GettingStartedPanel::~GettingStartedPanel() = default;

int GettingStartedPanel::pageCount() const
{
  // Without a document the count is 0, and gettingStartedNext wraps against that count.
  return document_ ? document_->pageCount() : 0;
}

QImage GettingStartedPanel::renderPage(int pageIndex) const
{
  // Called only once document_ is loaded; a page the document gives no size for yields a null
  // image.
  const std::optional<pf::Size> size = document_->pageSize(pageIndex);
  if (!size) {
    return {};
  }
  const qreal ratio = devicePixelRatioF() > 0 ? devicePixelRatioF() : 1.0;
  // The page size in page units times the device pixel ratio gives the pixel size, at least 1: a
  // 612 by 792 page at ratio 2 becomes a 1224 by 1584 image.
  const int width = std::max(1, static_cast<int>(std::lround(size->width * ratio)));
  const int height = std::max(1, static_cast<int>(std::lround(size->height * ratio)));
  // Qt's premultiplied ARGB32 has the same in-memory layout as Cairo's ARGB32, so Cairo draws
  // straight into the image's pixels; the white fill shows wherever the page draws nothing.
  QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::white);
  cairo_surface_t* surface = cairo_image_surface_create_for_data(image.bits(), CAIRO_FORMAT_ARGB32, width, height,
                                                                 static_cast<int>(image.bytesPerLine()));
  cairo_t* context = cairo_create(surface);
  // Scaling the context lets the page draw in its own units while filling the device-pixel image.
  cairo_scale(context, ratio, ratio);
  document_->renderPage(pageIndex, context);
  // The context is destroyed and the surface flushed before the surface goes; the surface only
  // borrows the image's buffer, so the pixels stay in the returned image.
  cairo_destroy(context);
  cairo_surface_flush(surface);
  cairo_surface_destroy(surface);
  // Marking the ratio makes the label show the image at the page's logical size.
  image.setDevicePixelRatio(ratio);
  return image;
}

void GettingStartedPanel::gettingStartedUpdateImage()
{
  pf::UserDefaults& defaults = pf::UserDefaults::standard();
  if (!document_) {
    document_ = loadTipsDocument();
  }
  long long page = defaults.integerForKey(kCurrentPageKey);
  // Loading failed again here; the check box below is refreshed either way.
  if (!document_) {
    FeedbackManager::log("Warning, could not load gettingStartedPDFImageRep in gettingStartedUpdateImage");
  } else {
    if (page < 0 || page >= document_->pageCount()) {
      // Stored back, so that the page buttons step from the page that is shown.
      page = 0;
      defaults.setInteger(kCurrentPageKey, page);
    }
    pageImage_ = renderPage(static_cast<int>(page));
    imageView_->setPixmap(QPixmap::fromImage(pageImage_));
    pageLabel_->setText(tr("Page %1 / %2").arg(page + 1).arg(document_->pageCount()));
  }
  showAtStartupButton_->setChecked(defaults.boolForKey(kShowAtStartupKey));
}

void GettingStartedPanel::gettingStartedNext(bool previous)
{
  pf::UserDefaults& defaults = pf::UserDefaults::standard();
  if (!document_) {
    document_ = loadTipsDocument();
  }
  // The stored index moves by one and wraps: with 5 pages, next from 4 gives 5, which becomes 0;
  // previous from 0 gives -1, which becomes 4.
  long long page = defaults.integerForKey(kCurrentPageKey) + (previous ? -1 : 1);
  const int count = pageCount();
  if (page >= count) {
    page = 0;
  } else if (page < 0) {
    page = count - 1;
  }
  defaults.setInteger(kCurrentPageKey, page);
  gettingStartedUpdateImage();
}

void GettingStartedPanel::gettingStartedChangeShowSetting()
{
  pf::UserDefaults::standard().setBool(kShowAtStartupKey, showAtStartupButton_->isChecked());
}

void GettingStartedPanel::openQuickHelp(QWidget* over)
{
  gettingStartedUpdateImage();
  // The dialog is resized to the newly shown page before centring, so the centre is taken from its
  // final size.
  adjustSize();
  if (over != nullptr) {
    belongTo(*over);
  }
  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    move(screen->availableGeometry().center() - rect().center());
  }
  show();
  raise();
  activateWindow();
}

bool GettingStartedPanel::belongTo(QWidget& over)
{
  QWidget* owner = over.window();
  // A window cannot be its own transient parent, so `over` inside this panel gives false.
  if (owner == this) {
    return false;
  }
  winId();  // the native window, to name the window it stays in front of
  QWindow* native = windowHandle();
  if (native == nullptr || owner->windowHandle() == nullptr) {
    return false;
  }
  native->setTransientParent(owner->windowHandle());
  return true;
}

void GettingStartedPanel::documentWindowShown(QWidget& window)
{
  // A hidden panel, or one already attached to a window, is left alone; only a shown panel without
  // a transient parent is attached to the newly shown window.
  if (!isVisible() || (windowHandle() != nullptr && windowHandle()->transientParent() != nullptr)) {
    return;
  }
  if (belongTo(window)) {
    raise();
    activateWindow();
  }
}
