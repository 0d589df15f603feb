#include "MorvNode/Inspector/MVParameterGraphicsView.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <utility>

#include <QApplication>
#include <QFrame>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QProgressBar>
#include <QResizeEvent>
#include <QScreen>
#include <QWindow>

#include "MorvNode/Controller/MVNodeController.h"
#include "MorvNode/Model/MVNode.h"
#include "MorvNode/Elements/MVElement.h"
#include "MorvNode/Elements/MVElementRenderer.h"
#include "MorvNode/Elements/MVElementRendererDelegate.h"
#include "MorvNode/Inspector/InspectorControls.h"
#include "MorvNode/Inspector/InspectorImages.h"
#include "MorvNode/Interface/IdleHeapRelease.h"
#include "MorvNode/Interface/MVAppearance.h"
#include "MorvNode/Interface/MVInterfaceAssets.h"
#include "MorvNode/Model/MVParameterFile.h"
#include "MorvNode/Model/MVParameterGraphics.h"
#include "Platform/Limits.h"
#include "Platform/Numbers.h"
#include "Platform/RunLoop.h"
#include "Platform/WorkQueue.h"
#include "Shared/FeedbackManager/FeedbackManager.h"

namespace {

// The box behind a preview: filled in its window colour by its own paint rather than by Qt's
// background fill, which would make it opaque to Qt. An opaque child cuts a hole into what its
// ancestors repaint, and a screen of boxes with a hole each turns every repaint of the editor
// into the bookkeeping of a region of hundreds of rectangles.
//
// Its paint also tells the row that the box is on the screen: Qt paints only what shows in the
// window, so a preview asked for while its box lay out of sight is drawn from here.
class PreviewBox : public QFrame {
public:
  PreviewBox(QWidget* parent, std::function<void()> painted) : QFrame(parent), painted_(std::move(painted)) {}

protected:
  void paintEvent(QPaintEvent* event) override
  {
    {
      QPainter painter(this);
      painter.fillRect(rect(), palette().brush(QPalette::Window));
    }
    QFrame::paintEvent(event);
    painted_();
  }

private:
  std::function<void()> painted_;
};

}  // namespace

// The row's renderer and the delegate through which it reports. A pass in flight holds a share,
// so a row that goes away mid-pass leaves both alive until the pass ends (the row cancels it, so
// it ends at its next element or part of a long one); the report then finds no row and is
// dropped.
struct MVParameterGraphicsView::Rendering final : MVElementRendererDelegate {
  void renderThreadFinished(MVElementRenderer&) override
  {
    if (row != nullptr) {
      row->renderThreadFinished();
    }
  }
  MVElementRenderer renderer;
  QPointer<MVParameterGraphicsView> row;
  // Jobs posted to the preview queue whose end has not yet reached the main thread (main thread
  // only). A job's end is posted after its pass's report, so none left means every report is in.
  int jobsInFlight = 0;
};

MVParameterGraphicsView::MVParameterGraphicsView(QWidget* parent) : MVParameterView(parent) {}

MVParameterGraphicsView::~MVParameterGraphicsView()
{
  stopPreview();
  if (rendering_ != nullptr) {
    rendering_->row.clear();
  }
}

void MVParameterGraphicsView::stopPreview()
{
  previewStopped_ = true;
  previewPending_ = false;
  patience_.invalidate();
  if (rendering_ != nullptr) {
    // Nobody will see the picture: a pass still queued draws nothing, a running one stops (its
    // report then finds no picture), and the row lets go of the element at once.
    rendering_->renderer.setInputRenderingElement(nullptr);
    rendering_->renderer.cancelRunningPass();
  }
}

pf::WorkQueue& MVParameterGraphicsView::previewQueue()
{
  static const std::unique_ptr<pf::WorkQueue> queue = pf::WorkQueue::concurrent("com.oradel.MorvalisParameterPreviews");
  return *queue;
}

void MVParameterGraphicsView::setParameter(MVParameter* parameter)
{
  parameter_ = dynamic_cast<MVParameterGraphics*>(parameter);
  if (parameter == nullptr) {
    stopPreview();  // its node went: nothing draws its element any more
  } else {
    previewStopped_ = false;
  }
  MVParameterView::setParameter(parameter);
}

void MVParameterGraphicsView::initInterface()
{
  MVParameterView::initInterface();
  if (parameter_ == nullptr) {
    FeedbackManager::log("Warning, MVParameterGraphicsView initInterface called with no parameter set");
    return;
  }
  setLayoutSpaceBelow(parameter_->layoutSpaceBelow());
  const int top = static_cast<int>(interfaceBuildingPositionY());
  if (parameter_->layoutHasPreview()) {
    previewBackgroundBox_ = new PreviewBox(this, [this] { previewBoxPainted(); });
    previewBackgroundBox_->setGeometry(0, top, width(), kPreviewHeight);
    previewBackgroundBox_->setFrameShape(QFrame::Box);
    previewBackgroundBox_->setLineWidth(1);
    MVAppearance::follow(previewBackgroundBox_, "colours", [box = previewBackgroundBox_] {
      QPalette palette = box->palette();
      QColor fill = MVInterfaceAssets::color("PreviewBackground");
      palette.setColor(QPalette::Window, fill.isValid() ? fill : QApplication::palette().color(QPalette::Base));
      QColor edge = MVInterfaceAssets::color("ParameterGraphicsEdge");
      if (edge.isValid()) {
        palette.setColor(QPalette::WindowText, edge);
      }
      box->setPalette(palette);
    });
    previewBackgroundBox_->lower();
    previewImageView_ = new QLabel(this);
    previewImageView_->setGeometry(previewBackgroundBox_->geometry().adjusted(1, 1, -1, -1));
    previewImageView_->setAlignment(Qt::AlignCenter);
    previewImageView_->setAttribute(Qt::WA_TransparentForMouseEvents);
    // Box and image lie under everything else of the row: the sockets on its edges, made
    // before them, are drawn over the preview.
    previewImageView_->lower();
    previewBackgroundBox_->lower();
    busyMark_ = new QProgressBar(this);
    busyMark_->setRange(0, 0);  // no end known: the bar runs to and fro
    busyMark_->setTextVisible(false);
    busyMark_->setAccessibleName(tr("Making the picture"));
    busyMark_->setAttribute(Qt::WA_TransparentForMouseEvents);
    busyMark_->hide();
    placeBusyMark();
    setInterfaceBuildingPositionY(top + kPreviewHeight);
  } else {
    parameterFieldLabel_ =
        InspectorControls::label(this, QString::fromStdString(parameter_->tooltip()), "ParameterGraphicsLabel", true);
    parameterFieldLabel_->setGeometry(10, top, std::max(0, width() - 19), 20);
    setInterfaceBuildingPositionY(top + 20);
  }
}

void MVParameterGraphicsView::updateInterface()
{
  if (parameter_ != nullptr) {
    if (parameterFieldLabel_ != nullptr) {
      parameterFieldLabel_->setText(QString::fromStdString(parameter_->displayName()));
      parameterFieldLabel_->setHidden(!parameter_->enabled());
    }
    if (previewImageView_ != nullptr) {
      requestPreview();
    }
  }
  MVParameterView::updateInterface();
}

bool MVParameterGraphicsView::Request::sameAs(const Request& other) const
{
  // The address alone could be that of a newer element made where an older one was freed.
  const std::shared_ptr<const MVElement> mine = element.lock();
  const std::shared_ptr<const MVElement> theirs = other.element.lock();
  const bool sameElement = elementAddress == nullptr
                               ? other.elementAddress == nullptr
                               : mine != nullptr && mine == theirs && elementAddress == other.elementAddress;
  return sameElement && width == other.width && height == other.height && retina == other.retina &&
         background == other.background && backgroundOpacity == other.backgroundOpacity;
}

MVParameterGraphicsView::Request MVParameterGraphicsView::requestFor(const std::shared_ptr<const MVElement>& element) const
{
  Request request;
  request.element = element;
  request.elementAddress = element.get();
  if (previewImageView_ != nullptr) {
    request.width = previewImageView_->width();
    request.height = previewImageView_->height();
  }
  if (const QWindow* window = windowHandle() != nullptr ? windowHandle() : this->window()->windowHandle()) {
    if (window->screen() != nullptr && window->screen()->devicePixelRatio() > 0.0) {
      request.retina = window->screen()->devicePixelRatio();
    }
  }
  request.background = pf::Color::white();
  auto* controller = parameter_ != nullptr ? dynamic_cast<MVNodeController*>(parameter_->nodeController()) : nullptr;
  if (controller != nullptr) {
    request.background = controller->patternBackgroundColor();
    request.backgroundOpacity = controller->patternBackgroundOpacity();
  }
  return request;
}

void MVParameterGraphicsView::requestPreview()
{
  if (parameter_ == nullptr || previewImageView_ == nullptr || previewStopped_) {
    return;
  }
  // An animation export steps the document through its frames: the picture stays as it is, and
  // the generation after the export asks again.
  if (const auto* controller = dynamic_cast<const MVNodeController*>(parameter_->nodeController());
      controller != nullptr && controller->arePatternViewsHeld()) {
    return;
  }
  // A box out of sight draws its picture once it shows (its first paint): a graph of thousands
  // of boxes draws the few in the visible area, not those the editor keeps made around it.
  if (window()->isVisible() && !isPreviewInView()) {
    previewWaitsForView_ = true;
    return;
  }
  previewWaitsForView_ = false;
  const std::shared_ptr<const MVElement> element = parameter_->previewElement();
  if (lastRequest_ && lastRequest_->sameAs(requestFor(element))) {
    // The picture asked for last is this one: a pass drawing it again (or stopping the one that
    // draws it to start over) would show the same pixels for the cost of a whole pass. An
    // older element still waiting is dropped too: this one is newer.
    previewPending_ = false;
    patience_.invalidate();
    return;
  }
  if (isRendering()) {
    // One pass at a time: the newest element follows when it ends, or replaces the running
    // one once that has taken too long.
    previewPending_ = true;
    supersedeRunningRender();
  } else {
    startPreviewRenderingWithElement(element);
  }
}

bool MVParameterGraphicsView::isRendering() const
{
  return rendering_ != nullptr && rendering_->renderer.rendererBusyFlag();
}

bool MVParameterGraphicsView::isPreviewShown() const
{
  // Its paint, which asks for the picture, is still to come where Qt will paint the box: in
  // view and not hidden whole under an opaque box in front of it.
  if (previewWaitsForView_ && isPreviewInView() && !previewBackgroundBox_->visibleRegion().isEmpty()) {
    return false;
  }
  return rendering_ == nullptr || (rendering_->jobsInFlight == 0 && !previewPending_);
}

bool MVParameterGraphicsView::isPreviewInView() const
{
  if (previewBackgroundBox_ == nullptr || !isVisible()) {
    return false;
  }
  // The box in each holder's coordinates in turn, cut to the holder (the editor's viewport cuts
  // the canvas to the visible area).
  QRect box = previewBackgroundBox_->geometry();
  for (const QWidget* widget = this; !widget->isWindow(); widget = widget->parentWidget()) {
    const QWidget* holder = widget->parentWidget();
    if (holder == nullptr) {
      break;
    }
    box = box.translated(widget->pos()) & holder->rect();
    if (box.isEmpty()) {
      return false;
    }
  }
  return true;
}

void MVParameterGraphicsView::previewBoxPainted()
{
  if (!previewWaitsForView_) {
    return;
  }
  // A paint into a picture of the box (QWidget::render) is no sign that it shows: asked again,
  // a box still out of sight goes on waiting.
  requestPreview();
}

void MVParameterGraphicsView::supersedeRunningRender()
{
  if (!previewPending_ || parameter_ == nullptr || !isRendering()) {
    return;
  }
  pf::RunLoop* loop = pf::RunLoop::current();
  const double ran = loop != nullptr ? loop->now() - renderRequested_ : kRenderPatience;
  if (ran >= kRenderPatience) {
    // The job's start finds the pass running: it stops and starts again with these settings,
    // and only its picture is shown.
    patience_.invalidate();
    startPreviewRenderingWithElement(parameter_->previewElement());
    return;
  }
  if (!patience_.isValid()) {
    patience_ = loop->scheduleOneShot(kRenderPatience - ran, [this] { supersedeRunningRender(); });
  }
}

void MVParameterGraphicsView::updateBusyMark()
{
  if (busyMark_ == nullptr) {
    return;
  }
  bool reading = false;
  if (parameter_ != nullptr && parameter_->node() != nullptr) {
    for (const std::unique_ptr<MVParameter>& parameter : parameter_->node()->parameters()) {
      const auto* file = dynamic_cast<const MVParameterFile*>(parameter.get());
      reading = reading || (file != nullptr && file->isWorkInProgress());
    }
  }
  // A short render shows no mark: it would only flicker.
  const bool longRender = renderInFlight_ && !busyMarkDelay_.isValid();
  const bool busy = reading || longRender;
  if (busy) {
    placeBusyMark();
    busyMark_->raise();
  }
  busyMark_->setVisible(busy);
}

void MVParameterGraphicsView::placeBusyMark()
{
  if (busyMark_ == nullptr || previewBackgroundBox_ == nullptr) {
    return;
  }
  const QRect box = previewBackgroundBox_->geometry();
  const int height = std::min(6, box.height());
  busyMark_->setGeometry(box.x() + 4, box.bottom() - height - 3, std::max(0, box.width() - 8), height);
}

void MVParameterGraphicsView::startPreviewRenderingWithElement(std::shared_ptr<const MVElement> element)
{
  if (previewImageView_ == nullptr) {
    FeedbackManager::log("Error, %@ startPreviewRenderingWithElement with no previewImageView", description());
    return;
  }
  if (rendering_ == nullptr) {
    rendering_ = std::make_shared<Rendering>();
    rendering_->row = this;
    rendering_->renderer.setDelegate(rendering_.get());
    rendering_->renderer.setRenderingThreadName(
        (parameter_ != nullptr ? parameter_->description() : std::string("(null)")) + " preview renderer");
    rendering_->renderer.setExportMode(false);
  }
  MVElementRenderer& renderer = rendering_->renderer;
  Request request = requestFor(element);
  if (parameter_ == nullptr || dynamic_cast<MVNodeController*>(parameter_->nodeController()) == nullptr) {
    FeedbackManager::log("Warning, %@ startPreviewRenderingWithElement with no graphicsBackgroundProvider, using white background",
                         description());
  }
  renderer.setBackgroundColor(request.background);
  renderer.setBackgroundOpacity(request.backgroundOpacity);
  renderer.setDrawBackgroundFlag(request.backgroundOpacity != 0.0);
  renderer.setRenderingSize(request.width, request.height);
  renderer.setDisplayScale(1.0);
  renderer.setRetinaScaling(request.retina);
  renderer.setScaleElementsDownToFit(true);
  renderer.setLeafBudget(pf::limits::kPreviewLeaves);
  // The element as the node holds it, never changed: marking a copy of it to disregard
  // visibility would copy every leaf of the tree (the mark only lets an element be drawn after
  // the pass was aborted, which a preview that is redrawn anyway does not need).
  renderer.setInputRenderingElement(std::move(element));
  lastRequest_ = std::move(request);
  previewPending_ = false;
  pf::RunLoop* loop = pf::RunLoop::current();
  if (loop != nullptr) {
    renderRequested_ = loop->now();
  }
  if (!renderInFlight_) {
    renderInFlight_ = true;
    if (loop != nullptr) {
      busyMarkDelay_ = loop->scheduleOneShot(kBusyMarkDelay, [this] { updateBusyMark(); });
    }
  }
  ++rendering_->jobsInFlight;
  previewQueue().post([rendering = rendering_]() mutable {
    rendering->renderer.startRendering();
    // The last share may be this one: it goes on the main thread, where the renderer must end.
    pf::RunLoop::postToMain([rendering = std::move(rendering)] { --rendering->jobsInFlight; });
  });
}

void MVParameterGraphicsView::renderThreadFinished()
{
  IdleHeapRelease::afterRender();
  if (rendering_ == nullptr || previewImageView_ == nullptr) {
    return;
  }
  MVElementRenderer& renderer = rendering_->renderer;
  std::shared_ptr<const pf::Bitmap> bitmap = renderer.outputBitmap();
  if (bitmap != nullptr) {
    // The picture shows the renderer's pixels as they are: a screen of boxes keeps one copy of
    // each preview.
    previewImageView_->setPixmap(InspectorImages::pixmapSharingBitmap(std::move(bitmap), renderer.retinaScaling()));
    // A picture cut short at the budget says so where the pointer rests on it: fewer leaves than
    // the budget's when they lie under many clips.
    const long long drawn = std::max(0LL, renderer.numberOfRenderedElements());
    previewBackgroundBox_->setToolTip(
        renderer.leafBudgetReached()
            ? tr("This preview shows the first %1 elements only")
                  .arg(QString::fromStdString(pf::groupedThousands(static_cast<std::size_t>(drawn))))
            : QString());
  } else {
    // No picture of the last request came (the pass was stopped, or had no pixels): asking for
    // it again draws it.
    lastRequest_.reset();
    if (!renderer.rendererAbortFlag()) {
      previewImageView_->clear();
      FeedbackManager::log("Warning %@ preview rendering finished with no image", description());
    }
  }
  if (previewPending_ && parameter_ != nullptr && !previewStopped_) {
    startPreviewRenderingWithElement(parameter_->previewElement());
  } else {
    renderInFlight_ = false;
    busyMarkDelay_.invalidate();
  }
  updateBusyMark();
}

double MVParameterGraphicsView::socketInterfaceLocationForSocket(int) const
{
  if (previewBackgroundBox_ != nullptr) {
    return previewBackgroundBox_->y() + previewBackgroundBox_->height() / 2.0 - 8.0;
  }
  return parameterFieldLabel_ != nullptr ? parameterFieldLabel_->y() + 2.0 : 0.0;
}

void MVParameterGraphicsView::resizeEvent(QResizeEvent* event)
{
  MVParameterView::resizeEvent(event);
  if (previewBackgroundBox_ != nullptr) {
    previewBackgroundBox_->resize(width(), kPreviewHeight);
    previewImageView_->setGeometry(previewBackgroundBox_->geometry().adjusted(1, 1, -1, -1));
    placeBusyMark();
    // A picture rendered for the old width would leave strips of the box bare (a box widens for
    // its pop-ups once its rows are built): the preview is rendered again at the new width.
    if (parameter_ != nullptr && rendering_ != nullptr && event->oldSize().width() != width()) {
      requestPreview();
    }
  }
  if (parameterFieldLabel_ != nullptr) {
    parameterFieldLabel_->resize(std::max(0, width() - 19), parameterFieldLabel_->height());
  }
}
