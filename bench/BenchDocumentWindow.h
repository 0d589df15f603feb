#pragma once

#include <memory>

#include <QEventLoop>
#include <QObject>
#include <QTimer>

#include "BenchDefaults.h"
#include "MorvNode/Controller/MVNodeController.h"
#include "MorvNode/Document/MVDocument.h"
#include "MorvNode/Interface/DocumentWindow.h"
#include "MorvNode/Interface/DocumentWindowPanes.h"
#include "MorvNode/Interface/MVPreviewView.h"
#include "MorvNode/Interface/QtRunLoop.h"
#include "MorvNode/Model/MVParameterValue2D.h"
#include "MorvNode/Nodes/NodeClassRegistration.h"
#include "MorvNode/Nodes/Output/ArtboardNode.h"
#include "Platform/Log.h"
#include "Platform/UserDefaults.h"

// A document window of the benchmarks that measure what a shown window does (offscreen): its own
// run loop, defaults that a user's cannot change, and a square artboard of `side` units. The
// caller adds its boxes while undo registration is paused, then calls show().
struct BenchDocumentWindow {
  enum class Panes { PreviewOnly, WithNodeEditor };

  BenchDocumentWindow(double side, Panes panes)
  {
    pf::setLogEcho(false);
    pf::RunLoop::setCurrent(&runLoop);
    installBenchDefaults();
    registerNodeClasses();
    if (panes == Panes::WithNodeEditor) {
      DocumentWindowPanes::install();  // the node editor with the boxes, as the application has it
    }
    window = std::make_unique<DocumentWindow>(std::make_unique<MVDocument>(), nullptr);
    if (panes == Panes::WithNodeEditor) {
      DocumentWindowPanes::remove();
    }
    document().pauseUndoRegistration();
    artboard = dynamic_cast<ArtboardNode*>(controller().addNodeOfClass("ArtboardNode", {0, 0}, false));
    artboard->sizeParameter()->setValueX(side, side);
  }

  ~BenchDocumentWindow()
  {
    window->closeWithoutAsking();
    window.reset();
    pf::RunLoop::setCurrent(nullptr);
  }

  MVDocument& document() { return window->document(); }
  MVNodeController& controller() { return document().nodeController(); }

  // Resumes undo registration, shows the window at 1400 x 1400 with the preview at 100 % and
  // waits for its first image.
  void show()
  {
    document().resumeUndoRegistration();
    window->resize(1400, 1400);
    window->show();
    window->previewView().displayScaleChangedFromCommand(1.0);
    waitForImage();
  }

  // Runs the event loop until the preview reports a new complete image; false after 10 minutes.
  bool waitForImage()
  {
    QEventLoop loop;
    bool shown = false;
    QObject::connect(&window->previewView(), &MVPreviewView::patternImageChanged, &loop, [&] {
      shown = true;
      loop.quit();
    });
    QTimer::singleShot(600000, &loop, &QEventLoop::quit);
    loop.exec();
    return shown;
  }

  QtRunLoop runLoop;
  std::unique_ptr<DocumentWindow> window;
  ArtboardNode* artboard = nullptr;  // owned by the document's controller
};
