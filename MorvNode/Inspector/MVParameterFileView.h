#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include <QPixmap>
#include <QString>

#include "MorvNode/Inspector/MVParameterView.h"
#include "Shared/ODDropView/ODDropViewDelegate.h"

namespace pf {
class Bitmap;
class PackedBytes;
}

class MVNodeController;
class MVParameterFile;
class ODDropView;
class QLabel;
class QPushButton;
class QTimer;

// The row of an imported-file parameter: a thumbnail (drawn off the main thread; the plate alone
// until it comes), the file's name, a line with its size
// (pixels, vector points or image points), a "Browse..." button, and a drop target over the
// whole row. A click anywhere on the row opens the file chooser; a chosen or dropped file is
// handed to the parameter, which keeps its previous file (and the user sees an alert) when the
// data cannot be read.
class MVParameterFileView : public MVParameterView, public ODDropViewDelegate {
  Q_OBJECT

public:
  // Asks the user for a file to open; an empty text when cancelled. The default runs the
  // desktop's open dialog.
  using FileChooser = std::function<QString(QWidget* parent, const QString& title, const QString& filter)>;

  explicit MVParameterFileView(QWidget* parent = nullptr);
  // A thumbnail still being drawn for the row is dropped: nobody would see it.
  ~MVParameterFileView() override;

  void setParameter(MVParameter* parameter) override;
  void initInterface() override;
  void updateInterface() override;
  // "pixels W x H px", "vectors W x H", "image W x H", "Not read: <the limit that refused the
  // file>" or "Unknown size".
  std::string graphicSizeDescriptionString() const;
  // What the row's second line shows of that description: a refusal's reason up to its details
  // ("Not read: the picture is too large to read reduced", not the tiles and bytes that follow),
  // the rest as it is. The line's tool tip holds the whole description.
  static QString infoHeadline(const QString& info);
  // Opens the chooser and loads the chosen file.
  void browseFile();
  // Loads a file's data into the parameter; false (with the alert) when it is refused. In the
  // application (MVParameterFile::readsOffMainThread) it is read on a work queue, its bytes too,
  // and taken when read: true once it is handed on, and the alert comes when it is refused (or
  // cannot be read) then. Elsewhere a file of kBackgroundLoadBytes or more is read so too, once
  // its bytes are read here.
  bool loadFile(const QString& path);
  static constexpr std::size_t kBackgroundLoadBytes = 1 << 20;
  static constexpr int kLoadStatusInterval = 250;  // milliseconds between status refreshes
  bool dropView(ODDropView* view, const QUrl& droppedFile) override;

  void setFileChooser(FileChooser chooser) { fileChooser_ = std::move(chooser); }

  QPushButton* browseButton() const { return browseButton_; }
  QLabel* filePreviewView() const { return filePreviewView_; }
  QLabel* fileNameLabel() const { return fileNameLabel_; }
  QLabel* fileInfoLabel() const { return fileInfoLabel_; }
  ODDropView* dropViewControl() const { return dropView_; }
  // Whether the thumbnail of the current file is still being drawn: the row shows its plate
  // alone meanwhile.
  bool isThumbnailPending() const;
  // Whether the row shows the finished thumbnail of its parameter's current file (or the file
  // draws none, or there is no file): what a test waits for before it compares what rows show.
  bool isThumbnailShown() const;

protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void placeControlsForWidth() override { placeControls(); }

private:
  // Places the button, thumbnail and texts for the current width and texts.
  void placeControls();
  void placeDropView();
  // Shows the current file's thumbnail once it is made, having it drawn off the main thread
  // when it is not; a new file's row shows nothing of the old file's meanwhile.
  void updateThumbnail();
  // Cancels the thumbnail this row's parameter is having drawn, as the row stops showing it.
  void dropThumbnail();
  // Shows the thumbnail, in dark on its plate ("ThumbnailBackground"); again at every change of
  // the appearance. Without a thumbnail, the plate alone.
  void showThumbnail();
  // A read off the main thread began or ended: the box's previews and the preview's status line
  // show it.
  void backgroundLoadStarted();
  void backgroundLoadEnded(bool taken);
  void updateGraphicsRowsBusyMarks() const;
  // A read in progress that newer bytes have dropped (no report comes for it): its busy marks go.
  void endOvertakenBackgroundLoad();
  MVNodeController* nodeController() const;

  MVParameterFile* parameter_ = nullptr;  // owned by its node; cleared when it goes
  QPushButton* browseButton_ = nullptr;    // children
  QLabel* filePreviewView_ = nullptr;
  QLabel* fileNameLabel_ = nullptr;
  QLabel* fileInfoLabel_ = nullptr;
  ODDropView* dropView_ = nullptr;
  QTimer* loadTicker_ = nullptr;  // child; runs while a read is in progress
  FileChooser fileChooser_;
  std::weak_ptr<const pf::Bitmap> thumbnailSource_;  // what the thumbnail shows
  std::weak_ptr<const pf::PackedBytes> thumbnailData_;  // the file it shows, or is being drawn of
  QPixmap thumbnail_;                                 // made from it, without plate
  double contentTop_ = 0.0;  // points: where the controls below the header start
  bool mouseDownInRow_ = false;
};
