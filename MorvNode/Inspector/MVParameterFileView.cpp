#include "MorvNode/Inspector/MVParameterFileView.h"

#include <algorithm>
#include <optional>
#include <variant>
#include <vector>

#include <QFileDialog>
#include <QFileInfo>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QResizeEvent>
#include <QTimer>
#include <QWindow>

#include "MorvNode/Controller/MVNodeController.h"
#include "MorvNode/Inspector/InspectorControls.h"
#include "MorvNode/Inspector/InspectorIcons.h"
#include "MorvNode/Inspector/InspectorImages.h"
#include "MorvNode/Inspector/MVParameterGraphicsView.h"
#include "MorvNode/Interface/IdleHeapRelease.h"
#include "MorvNode/Interface/MVAppearance.h"
#include "MorvNode/Interface/MVInterfaceAssets.h"
#include "MorvNode/Model/MVNode.h"
#include "MorvNode/Model/MVParameterFile.h"
#include "Platform/FileAccess.h"
#include "Platform/Format.h"
#include "Platform/Image.h"
#include "Shared/FeedbackManager/FeedbackManager.h"
#include "Shared/ODDropView/ODDropView.h"

namespace {

constexpr int kRightMargin = 6;  // points between the controls and the row's right edge

// The chooser's filter: the formats our readers take.
QString imageFilter()
{
  QStringList patterns;
  for (const QString& extension : ODDropView::supportedBitmapExtensions() + ODDropView::supportedVectorExtensions()) {
    patterns << QStringLiteral("*.") + extension << QStringLiteral("*.") + extension.toUpper();
  }
  return QObject::tr("Images and graphics (%1)").arg(patterns.join(QLatin1Char(' ')));
}

}  // namespace

MVParameterFileView::MVParameterFileView(QWidget* parent) : MVParameterView(parent)
{
  fileChooser_ = [](QWidget* parentWidget, const QString& title, const QString& filter) {
    return QFileDialog::getOpenFileName(parentWidget, title, QString(), filter);
  };
}

MVParameterFileView::~MVParameterFileView()
{
  dropThumbnail();
}

void MVParameterFileView::dropThumbnail()
{
  if (parameter_ != nullptr) {
    parameter_->rowLeft();
  }
}

void MVParameterFileView::setParameter(MVParameter* parameter)
{
  auto* file = dynamic_cast<MVParameterFile*>(parameter);
  // Another parameter's row (nullptr: the parameter goes) no longer shows this one's thumbnail.
  if (file != parameter_ && parameter != nullptr) {
    dropThumbnail();
  }
  parameter_ = file;
  MVParameterView::setParameter(parameter);
}

void MVParameterFileView::initInterface()
{
  if (!InspectorControls::beginInterface(*this, parameter_ != nullptr)) {
    return;
  }
  browseButton_ = new QPushButton(this);
  // The button shows its picture alone: its title is the name assistive tools read.
  browseButton_->setAccessibleName(tr("Browse..."));
  browseButton_->setCheckable(true);
  MVAppearance::follow(browseButton_, "icon", [button = browseButton_] {
    button->setIcon(QIcon(InspectorIcons::image("BrowseFile", 14, MVInterfaceAssets::color("NodeParameterLabel"))));
  });
  browseButton_->setIconSize(QSize(14, 14));
  browseButton_->setToolTip(tr("Click to select a new file"));
  connect(browseButton_, &QPushButton::clicked, this, [this] { browseFile(); });

  filePreviewView_ = new QLabel(this);
  filePreviewView_->setAlignment(Qt::AlignCenter);
  filePreviewView_->setAttribute(Qt::WA_TransparentForMouseEvents);
  MVAppearance::follow(filePreviewView_, "plate", [this] { showThumbnail(); });

  const QString name = QString::fromStdString(parameter_->fileDisplayName().value_or(std::string()));
  fileNameLabel_ = InspectorControls::label(this, name, "NodeParameterText", false);
  fileNameLabel_->setText(name);
  fileInfoLabel_ = InspectorControls::label(this, QString::fromStdString(parameter_->tooltip()), "NodeParameterLabel", false);
  fileInfoLabel_->setWordWrap(true);
  fileInfoLabel_->setText(tr("File info"));
  // Both lines show their whole texts as tool tips, so they take the hover; a click on them
  // still reaches the row.
  fileNameLabel_->setAttribute(Qt::WA_TransparentForMouseEvents, false);
  fileInfoLabel_->setAttribute(Qt::WA_TransparentForMouseEvents, false);
  contentTop_ = interfaceBuildingPositionY();
  placeControls();

  // Over every other control; the pointer passes through it to them.
  dropView_ = new ODDropView(this);
  dropView_->setDelegate(this);
  setIgnoredByResizeToFit(dropView_);
  placeDropView();
}

void MVParameterFileView::placeControls()
{
  if (browseButton_ == nullptr) {
    return;
  }
  const int w = width();
  const int top = static_cast<int>(contentTop_);
  // The button sits at the right end of the header line, reaching below it when it must; the
  // thumbnail and the texts start below both.
  const QSize button = browseButton_->sizeHint();
  const int buttonTop = std::max(0, top - button.height() + 4);
  browseButton_->setGeometry(w - kRightMargin - button.width(), buttonTop, button.width(), button.height());
  const int thumbnailTop = std::max(top + 7, buttonTop + button.height() + 1);
  filePreviewView_->setGeometry(11, thumbnailTop, 28, 28);

  const int x0 = filePreviewView_->x() + filePreviewView_->width() + 3;
  const int columnWidth = std::max(0, w - x0 - kRightMargin);
  const QFontMetrics metrics(fileInfoLabel_->font());
  const int lineHeight = std::max(12, metrics.height());
  fileNameLabel_->setGeometry(x0, thumbnailTop, columnWidth, lineHeight);
  // The size line stays one line: beside the thumbnail when it fits there, else below it over
  // the row's width, wrapped only where even that is too narrow.
  const QString info = fileInfoLabel_->text();
  if (metrics.horizontalAdvance(info) <= columnWidth) {
    fileInfoLabel_->setGeometry(x0, thumbnailTop + lineHeight + 2, columnWidth, lineHeight);
  } else {
    const int fullWidth = std::max(0, w - filePreviewView_->x() - kRightMargin);
    fileInfoLabel_->setGeometry(filePreviewView_->x(), filePreviewView_->y() + filePreviewView_->height() + 2, fullWidth,
                                std::max(lineHeight, InspectorControls::wrappedHeight(info, metrics, fullWidth)));
  }
}

void MVParameterFileView::placeDropView()
{
  if (dropView_ != nullptr) {
    dropView_->setGeometry(rect());
    dropView_->raise();
  }
}

void MVParameterFileView::updateInterface()
{
  // Bytes set while a file was read (undo, a newer file) drop that read: its busy state ends
  // with the new bytes, not when the status ticker next looks. A read begun elsewhere (a redo of
  // the choice) shows as one begun here.
  endOvertakenBackgroundLoad();
  if (parameter_ != nullptr && parameter_->isWorkInProgress() && (loadTicker_ == nullptr || !loadTicker_->isActive())) {
    backgroundLoadStarted();
  }
  if (parameter_ != nullptr && browseButton_ != nullptr) {
    const bool enabled = parameter_->enabled();
    browseButton_->setHidden(!enabled);
    fileNameLabel_->setHidden(!enabled);
    fileInfoLabel_->setHidden(!enabled);
    const QString info = QString::fromStdString(graphicSizeDescriptionString());
    const QString shown = infoHeadline(info);
    if (fileInfoLabel_->text() != shown) {
      fileInfoLabel_->setText(shown);
    }
    fileInfoLabel_->setToolTip(info);
    placeControls();  // for the width too: a hidden row gets its resize events only once shown
    const QString name = QString::fromStdString(parameter_->fileDisplayName().value_or(std::string()));
    fileNameLabel_->setText(fileNameLabel_->fontMetrics().elidedText(name, Qt::ElideRight, fileNameLabel_->width()));
    fileNameLabel_->setToolTip(name);
    updateThumbnail();
  }
  MVParameterView::updateInterface();
  placeDropView();
}

bool MVParameterFileView::isThumbnailPending() const
{
  return parameter_ != nullptr && parameter_->isThumbnailInProgress();
}

bool MVParameterFileView::isThumbnailShown() const
{
  if (parameter_ == nullptr || !parameter_->fileData()) {
    return true;
  }
  return parameter_->fileData() == thumbnailData_.lock() && !parameter_->isThumbnailInProgress() &&
         parameter_->isThumbnailMade() && parameter_->madeThumbnail() == thumbnailSource_.lock();
}

void MVParameterFileView::updateThumbnail()
{
  const std::shared_ptr<const pf::PackedBytes>& data = parameter_->fileData();
  if (data != thumbnailData_.lock()) {
    // Another file: the old one's picture goes at once, whether or not the new one's is made.
    thumbnailData_ = data;
    thumbnailSource_.reset();
    if (!thumbnail_.isNull()) {
      thumbnail_ = QPixmap();
      showThumbnail();
    }
  }
  // Made once per file, off the main thread: a large vector image takes seconds to draw even
  // that small. Its arrival lays the row out again.
  if (!parameter_->isThumbnailMade()) {
    parameter_->makeThumbnailInBackground();
    return;
  }
  if (const std::shared_ptr<const pf::Bitmap> bitmap = parameter_->madeThumbnail();
      bitmap && bitmap != thumbnailSource_.lock()) {
    thumbnailSource_ = bitmap;
    // Drawing it read the file again off the main thread (a large SVG's layer tree takes a
    // multiple of the file), freed once it was drawn: that heap goes back once the window is
    // quiet, as a render's does.
    IdleHeapRelease::afterRender();
    QPixmap thumbnail = QPixmap::fromImage(InspectorImages::imageFromBitmap(*bitmap));
    if (!thumbnail.isNull()) {
      thumbnail.setDevicePixelRatio(2.0);
      thumbnail_ = thumbnail;
      showThumbnail();
    }
  }
}

void MVParameterFileView::showThumbnail()
{
  if (filePreviewView_ == nullptr) {
    return;
  }
  const QColor plate = MVInterfaceAssets::color("ThumbnailBackground");
  if (!plate.isValid() || plate.alpha() == 0) {
    if (thumbnail_.isNull()) {
      filePreviewView_->clear();
    } else {
      filePreviewView_->setPixmap(thumbnail_);
    }
    return;
  }
  const qreal ratio = thumbnail_.isNull() ? devicePixelRatioF() : thumbnail_.devicePixelRatio();
  QPixmap plated(filePreviewView_->size() * ratio);
  plated.setDevicePixelRatio(ratio);
  plated.fill(plate);
  if (thumbnail_.isNull()) {
    filePreviewView_->setPixmap(plated);  // the plate alone, until the picture comes
    return;
  }
  // The plate fills the thumbnail's frame; the picture lies centred on it, as the frame shows it.
  QPainter painter(&plated);
  const QSizeF picture = thumbnail_.deviceIndependentSize();
  painter.drawPixmap(QPointF((filePreviewView_->width() - picture.width()) / 2.0,
                             (filePreviewView_->height() - picture.height()) / 2.0),
                     thumbnail_);
  painter.end();
  filePreviewView_->setPixmap(plated);
}

std::string MVParameterFileView::graphicSizeDescriptionString() const
{
  if (parameter_ == nullptr) {
    return "Unknown size";
  }
  // Asked here, the facts start their read off the main thread when they are not known.
  std::optional<MVParameterFile::ImageFacts> known = parameter_->imageFacts();
  if (parameter_->isReadingForms()) {
    return "Updating...";
  }
  // The facts, not the image: in Paths mode the file holds no image to look at.
  const std::optional<MVParameterFile::ImageFacts> image = std::move(known);
  const bool bitmap = image && image->bitmap;
  const bool pdf = image && image->vector;  // vectors of any kind
  // What the image holds decides: a PDF page that gives no outline is still vectors, though
  // the parameter then counts it as a bitmap (it draws as one).
  if (bitmap) {
    return pf::format("pixels %ld x %ld px", parameter_->pixelsWide(), parameter_->pixelsHigh());
  }
  if (pdf) {
    return pf::format("vectors %g x %g", image->size.width, image->size.height);
  }
  if (parameter_->isBitmap()) {
    return pf::format("pixels %ld x %ld px", parameter_->pixelsWide(), parameter_->pixelsHigh());
  }
  if (parameter_->isVector() && image) {
    return pf::format("vectors %g x %g", image->size.width, image->size.height);
  }
  // A file whose picture its reader refused: which limit stopped it, in place of the size (the
  // box's warning says the same at more length). The outline's reason is left to the warning: an
  // outline stopped short is still drawn, as far as it was read.
  if (const std::string& reason = parameter_->imageLimitReason(); !reason.empty()) {
    return "Not read: " + reason;
  }
  return "Unknown size";
}

QString MVParameterFileView::infoHeadline(const QString& info)
{
  static const QString notRead = QStringLiteral("Not read: ");
  const qsizetype details = info.startsWith(notRead) ? info.indexOf(QStringLiteral(": "), notRead.size()) : -1;
  return details < 0 ? info : info.left(details);
}

void MVParameterFileView::browseFile()
{
  if (parameter_ == nullptr || browseButton_ == nullptr) {
    return;
  }
  browseButton_->setChecked(true);
  const QString title = tr("Select graphic file to use for %1").arg(QString::fromStdString(parameter_->displayName()));
  // The dialog runs a loop of its own (painting, timers, the regeneration): the row may be gone
  // when it returns.
  const QPointer<MVParameterFileView> self(this);
  const QString path = fileChooser_ ? fileChooser_(this, title, imageFilter()) : QString();
  if (self == nullptr) {
    return;
  }
  if (browseButton_ != nullptr) {
    browseButton_->setChecked(false);
  }
  // Without a window manager (a bare X server) the keyboard stays on no window once the chooser
  // is gone; the document window asks for it back, after the chooser's own hiding is through.
  QTimer::singleShot(0, this, [self] {
    QWindow* handle = self != nullptr ? self->window()->windowHandle() : nullptr;
    if (handle != nullptr && handle->isVisible() && QGuiApplication::focusWindow() == nullptr) {
      handle->requestActivate();
    }
  });
  if (!path.isEmpty()) {
    loadFile(path);
  }
}

bool MVParameterFileView::loadFile(const QString& path)
{
  if (parameter_ == nullptr) {
    return false;
  }
  const std::string name = QFileInfo(path).fileName().toStdString();
  // Which limit refused the file, when one did, in place of the guess.
  const QPointer<MVParameterFileView> view(this);
  const auto refused = [name, view] {
    const std::string reason =
        view != nullptr && view->parameter_ != nullptr ? view->parameter_->refusalReason() : std::string();
    FeedbackManager::showNSAlert(
        std::string("Image import error"),
        reason.empty()
            ? pf::format("Failed to import the file '%@'. It may be corrupted or in an unsupported format.", name)
            : pf::format("Failed to import the file '%@': %@.", name, reason));
  };
  const auto loaded = [refused, view](bool taken) {
    if (view != nullptr) {
      view->backgroundLoadEnded(taken);
    }
    if (!taken) {
      refused();
    }
  };
  // Undone while read: the box keeps its file, and the update the read began ends.
  const auto withdrawn = [view] {
    if (view != nullptr) {
      view->backgroundLoadEnded(false);
    }
  };
  // In the application the file is read off the main thread, its bytes too (a file on a slow
  // disk or mount must not hold the window up, and a small file can claim a large picture): the
  // window stays live, and the box and the preview show that the picture is being made until it
  // is there.
  if (MVParameterFile::readsOffMainThread()) {
    parameter_->loadNewGraphicFileInBackground(path.toStdString(), name, loaded, withdrawn);
    backgroundLoadStarted();
    return true;
  }
  // Only a regular file of bounded size: a pipe or a device would block or never end.
  std::optional<std::vector<std::uint8_t>> bytes = pf::readRegularFile(path.toStdString());
  if (!bytes) {
    return false;  // logged with the reason
  }
  if (bytes->size() >= kBackgroundLoadBytes) {
    parameter_->loadNewGraphicDataInBackground(std::make_shared<const MVParameterFile::Data>(std::move(*bytes)), name,
                                               loaded, withdrawn);
    backgroundLoadStarted();
    return true;
  }
  if (!parameter_->loadNewGraphicData(*bytes, name)) {
    refused();
    return false;
  }
  endOvertakenBackgroundLoad();
  return true;
}

MVNodeController* MVParameterFileView::nodeController() const
{
  return parameter_ != nullptr ? dynamic_cast<MVNodeController*>(parameter_->nodeController()) : nullptr;
}

void MVParameterFileView::backgroundLoadStarted()
{
  updateGraphicsRowsBusyMarks();
  // The preview's status line counts the time from here ("Updating..."), refreshed while the
  // file is read; the render of the new picture then goes on with its own.
  if (MVNodeController* controller = nodeController()) {
    controller->previewRerenderStart();
  }
  if (loadTicker_ == nullptr) {
    loadTicker_ = new QTimer(this);
    loadTicker_->setInterval(kLoadStatusInterval);
    connect(loadTicker_, &QTimer::timeout, this, [this] {
      if (parameter_ == nullptr || !parameter_->isWorkInProgress()) {
        loadTicker_->stop();  // the load went with its parameter
        updateGraphicsRowsBusyMarks();
      } else if (MVNodeController* controller = nodeController()) {
        controller->updateStatisticsPanelWithRenderer(nullptr);
      }
    });
  }
  loadTicker_->start();
}

void MVParameterFileView::backgroundLoadEnded(bool taken)
{
  if (loadTicker_ != nullptr) {
    loadTicker_->stop();
  }
  updateGraphicsRowsBusyMarks();
  // A refused file makes no new picture: the update it began ends here, and its status goes.
  if (MVNodeController* controller = nodeController(); controller != nullptr && !taken) {
    controller->updatePreviewFinished();
    controller->updateStatisticsPanelWithRenderer(nullptr);
  }
}

void MVParameterFileView::endOvertakenBackgroundLoad()
{
  if (loadTicker_ != nullptr && loadTicker_->isActive() && parameter_ != nullptr && !parameter_->isWorkInProgress()) {
    loadTicker_->stop();
    updateGraphicsRowsBusyMarks();
  }
}

void MVParameterFileView::updateGraphicsRowsBusyMarks() const
{
  if (parentWidget() == nullptr) {
    return;
  }
  for (MVParameterGraphicsView* row :
       parentWidget()->findChildren<MVParameterGraphicsView*>(Qt::FindDirectChildrenOnly)) {
    row->updateBusyMark();
  }
}

bool MVParameterFileView::dropView(ODDropView*, const QUrl& droppedFile)
{
  if (!droppedFile.isLocalFile()) {
    return false;
  }
  return loadFile(droppedFile.toLocalFile());
}

void MVParameterFileView::mousePressEvent(QMouseEvent* event)
{
  MVParameterView::mousePressEvent(event);
  mouseDownInRow_ = true;
}

void MVParameterFileView::mouseReleaseEvent(QMouseEvent* event)
{
  const bool clicked = mouseDownInRow_ && rect().contains(event->position().toPoint());
  mouseDownInRow_ = false;
  MVParameterView::mouseReleaseEvent(event);
  if (clicked && event->button() == Qt::LeftButton) {
    browseFile();
  }
}

void MVParameterFileView::resizeEvent(QResizeEvent* event)
{
  MVParameterView::resizeEvent(event);
  placeDropView();
}
