#pragma once

#include <memory>
#include <optional>

#include "Platform/Color.h"

#include "MorvNode/Inspector/MVParameterView.h"
#include "Platform/Timer.h"

class MVElement;
class MVParameterGraphics;
class QFrame;
class QLabel;
class QProgressBar;

namespace pf {
class WorkQueue;
}

// The row of an element parameter: a one-line label, or, when the parameter asks for a
// preview, a 100-point-high box showing its element, rendered off the main thread by a renderer
// of the row's own. One render is in flight at a time; a newer element waits for it, at most
// until the render has run for 1/30 s: then the render stops (at its next element, or part of
// a long one), its picture is dropped, and it starts again with the newest element. An update
// that asks for the same picture as the render asked for last (the same element, size, backing
// scale and background) starts nothing and stops nothing.
// A row whose box lies out of sight in a shown window (outside the node editor's visible area,
// or not yet shown) asks for no picture until its box is painted, which Qt does only for what
// shows: scrolled into view, it draws the newest element then.
// While the picture is being made (a render that runs for longer than kBusyMarkDelay, or a
// file of the node still being read), a busy bar along the foot of the box says so. Both delays
// run on the main run loop's clock (pf::RunLoop::now()), from the moment the row asks for the
// render.
class MVParameterGraphicsView : public MVParameterView {
  Q_OBJECT

public:
  static constexpr int kPreviewHeight = 100;          // points
  static constexpr double kRenderPatience = 1.0 / 30;  // seconds before a render is aborted
  static constexpr double kBusyMarkDelay = 0.3;         // seconds of rendering before the mark

  explicit MVParameterGraphicsView(QWidget* parent = nullptr);
  ~MVParameterGraphicsView() override;

  void setParameter(MVParameter* parameter) override;
  void initInterface() override;
  void updateInterface() override;
  // Label: its top + 2; preview: centred on the box.
  double socketInterfaceLocationForSocket(int index) const override;
  // Renders the element into the preview on the shared preview queue (nullptr: an empty one).
  void startPreviewRenderingWithElement(std::shared_ptr<const MVElement> element);
  // The renderer reported a finished pass (main thread).
  void renderThreadFinished();

  QLabel* parameterFieldLabel() const { return parameterFieldLabel_; }
  QFrame* previewBackgroundBox() const { return previewBackgroundBox_; }
  QLabel* previewImageView() const { return previewImageView_; }
  // True while the renderer runs a pass of this row. A pass still queued, or one whose picture
  // is on its way to the main thread, is not running: see isPreviewShown().
  bool isRendering() const;
  // True once the picture last asked for has reached the row: no pass of it is queued, running,
  // waiting behind the running one or still to report. A row that has asked for none is shown.
  bool isPreviewShown() const;
  // Whether the preview box shows in its window now: the row is shown and the widgets that hold
  // it do not cut the box away whole. False for a row without a preview box.
  bool isPreviewInView() const;
  // Shows or hides the busy bar for the work in progress now; the file rows of the box call it
  // when a read starts or ends.
  void updateBusyMark();
  // Stops the picture for good, as the box goes (its window closes, its parameter went): a pass
  // still queued draws nothing, a running one stops at its next element and shows nothing, the
  // element is let go, and no further picture is asked for until the row gets a parameter again.
  void stopPreview();
  // The busy bar; nullptr for a row without a preview.
  QProgressBar* busyMark() const { return busyMark_; }
  // The queue previews render on; created on first use.
  static pf::WorkQueue& previewQueue();

protected:
  void resizeEvent(QResizeEvent* event) override;

private:
  struct Rendering;
  // What a pass draws: the element as the parameter gave it (not the copy the renderer gets) and
  // the settings that change its pixels. Two equal requests make the same picture.
  struct Request {
    std::weak_ptr<const MVElement> element;
    const MVElement* elementAddress = nullptr;  // nullptr: an empty preview
    int width = 0;  // points
    int height = 0;
    double retina = 1.0;
    pf::Color background;
    double backgroundOpacity = 1.0;
    bool sameAs(const Request& other) const;
  };
  Request requestFor(const std::shared_ptr<const MVElement>& element) const;
  // Asks for the parameter's preview element: nothing when the last pass asked for draws the
  // same picture, else a pass at once or once the running one gives way.
  void requestPreview();
  void placeBusyMark();
  // The preview box was painted: a picture that waited for the box to show is asked for.
  void previewBoxPainted();
  // The newest element replaces the one being rendered, once the render has run for
  // kRenderPatience (at once if it has).
  void supersedeRunningRender();

  MVParameterGraphics* parameter_ = nullptr;  // owned by its node; cleared when it goes
  QLabel* parameterFieldLabel_ = nullptr;      // children
  QFrame* previewBackgroundBox_ = nullptr;
  QLabel* previewImageView_ = nullptr;
  QProgressBar* busyMark_ = nullptr;
  pf::Timer busyMarkDelay_;  // armed while a render is young; one that outlasts it shows the mark
  pf::Timer patience_;       // until a pending element supersedes the running render
  double renderRequested_ = 0.0;  // run loop seconds when the running pass was asked for
  // Shared with the pass in flight, which releases its share on the main thread.
  std::shared_ptr<Rendering> rendering_;
  bool previewPending_ = false;  // a newer element waits for the running pass
  bool renderInFlight_ = false;  // from a render's start to the report of the last pass
  bool previewWaitsForView_ = false;  // asked for while out of sight: drawn at the box's paint
  bool previewStopped_ = false;       // see stopPreview()
  // The request last handed to the renderer: its picture is shown or on its way. Empty when
  // none was, or when a pass ended without a picture.
  std::optional<Request> lastRequest_;
};
