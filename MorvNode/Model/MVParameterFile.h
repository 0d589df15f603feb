#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "MorvNode/Model/MVParameter.h"
#include "Platform/Bitmap.h"
#include "Platform/Image.h"
#include "Platform/Limits.h"
#include "Platform/PackedBytes.h"
#include "Platform/Path.h"

class MVSharedGraphicsElementsManager;

// One imported graphic of a node: the bytes of a bitmap image, PDF, EPS or SVG file exactly as
// read, and the name the user knows it by. Large bytes are held deflated when that makes them much
// smaller (pf::PackedBytes): they are read again only to save, copy or parse them anew. From the
// bytes it derives on demand, and caches until the bytes change: whether the graphic is a bitmap or
// vector artwork, one vector path with its even-odd rule (through the path reader), an image, and
// an RGBA rendering with its pixel size. It publishes the bytes and the image in the document's
// shared graphics under its resource name, so image elements refer to them by name instead of
// carrying copies. The image and the path are held only while the output uses them (setFormsInUse):
// a large SVG's layer tree and its outline each take a multiple of the file's size. No sockets;
// nothing connects to it. Main thread only, except decodeGraphicData; a background load reads the
// bytes, and the row's thumbnail is drawn, on a work queue of its own, and both are taken on the
// main thread.
class MVParameterFile : public MVParameter {
public:
  using Data = std::vector<std::uint8_t>;
  enum class GraphicType { Undetermined = 0, Vector = 1, Bitmap = 2 };

  static std::unique_ptr<MVParameterFile> parameterWithName(const std::string& name);

  MVParameterFile();
  ~MVParameterFile() override;

  std::string_view className() const override { return "MVParameterFile"; }
  std::string parameterViewClass() const override { return "MVParameterFileView"; }

  // Whether the bytes can be imported: an image, or a vector path from the path reader.
  // Exceptions from the decoders are logged and count as NO.
  static bool canParseGraphicData(std::span<const std::uint8_t> data);
  // nullptr for no data or bytes that are no image.
  static std::shared_ptr<const pf::Image> imageFromData(std::span<const std::uint8_t> data);
  // The path reader's first record's path and even-odd flag, and the size of the page the file
  // draws on; nullopt when it reads none. A path with a page is centred on the page's centre, so
  // that it keeps its place on the page; one without is centred by its own box.
  struct ParsedPath {
    std::shared_ptr<const pf::Path> path;
    bool evenOdd = false;
    std::optional<pf::Size> page;
  };
  static std::optional<ParsedPath> parserPathFromData(std::span<const std::uint8_t> data);
  // The image's last bitmap, or the image rendered at its point size (truncated to whole
  // pixels). nullptr, logged with the owner's description, for no image or a 0 x 0 size.
  static std::shared_ptr<const pf::Bitmap> getImageBitmapRep(const pf::Image* image, const std::string& owner);

  // What the readers make of a file's bytes: the image (nullptr when they are none), whether
  // the SVG library reads them as a document, and for bytes that are no image, the path
  // reader's path. Any thread; exceptions of the decoders are logged and count as nothing read.
  struct DecodedGraphic {
    std::shared_ptr<const pf::Image> image;
    bool svgDocument = false;
    std::optional<ParsedPath> path;
    std::shared_ptr<const pf::Bitmap> thumbnail;  // made by a background load, else on demand
    // Which limit stopped the image's reader or the path reader short, in the user's words;
    // empty when none did.
    std::string imageLimitReason;
    std::string pathLimitReason;
    // Why bytes that are not readable were refused: the image's limit, else the outline's.
    const std::string& refusalReason() const { return imageLimitReason.empty() ? pathLimitReason : imageLimitReason; }
    // Whether the bytes are taken: they give an image or an outline, and no limit refused their
    // picture (the outline the path reader got of a picture refused so, as far as it went, is
    // no picture of the file: the box would show "Not read" in place of what it held).
    bool isReadable() const { return (image || (path && path->path)) && (image || imageLimitReason.empty()); }
  };
  static DecodedGraphic decodeGraphicData(std::span<const std::uint8_t> data);
  // How many decoded images are alive and shared by content: bytes decoded again while their
  // image is held by anyone give that same image, without decoding (an SVG is parsed once).
  static std::size_t decodedImageCount();
  // How often bytes went to the decoders (an SVG: a parse) since the start, for tests and
  // benchmarks.
  static std::size_t imageDecoderRuns();
  // The pixels the decoded pictures hold now: each counts once however many boxes, trees and
  // documents share it, until the last of them lets it go (a box that lets go of its picture
  // gives its pixels back). Any thread.
  static std::int64_t heldPicturePixels();
  // The part of those that pictures hold beyond what their files account for
  // (pf::limits::kPixelsPerFileByte), from pf::limits::kOutsizedPicturePixels. Any thread.
  static std::int64_t heldOutsizedPicturePixels();
  // Another total, or allowance, for the pictures read from now on, for tests and benchmarks.
  static void setHeldPicturePixelTotal(std::int64_t pixels);
  static void setOutsizedPicturePixelAllowance(std::int64_t pixels);

  // The import entry: when the bytes can be read and a name is given, sets the name, then the
  // data, and names the undo step "change import data". Answers whether the bytes can be read
  // and were taken: a missing name answers NO and changes nothing. Bytes refused (refusalOf)
  // change nothing either.
  bool loadNewGraphicData(std::span<const std::uint8_t> data, const std::optional<std::string>& displayName);
  // The same with the bytes read and packed already (decodeGraphicDataInBackground).
  // Every import ends here: a file chosen or dropped in the row, dropped on the canvas, pasted.
  bool loadDecodedGraphicData(std::shared_ptr<const pf::PackedBytes> data, DecodedGraphic decoded,
                              const std::optional<std::string>& displayName);
  // Reads bytes that have no parameter yet (a dropped file, a pasted picture) on the reading
  // queue, packs them when they are readable, and hands both to `done` on the main thread: the
  // box that takes them is made only once they are known to be readable. With reads on the main
  // thread (see setReadsOffMainThread), does it all at once.
  using DecodedDone = std::function<void(std::shared_ptr<const pf::PackedBytes> data, DecodedGraphic decoded)>;
  static void decodeGraphicDataInBackground(std::shared_ptr<const Data> data, DecodedDone done);
  // Whether bytes read for an import are refused: nullopt when they are taken, else why, in the
  // user's words (empty when no reader knows their format), logged as the refusal of
  // `displayName` ("Import of '<name>' refused: <reason>"). Asked by loadDecodedGraphicData, and
  // before a box is made for bytes that have none yet (a dropped file, a pasted picture).
  static std::optional<std::string> refusalOf(const DecodedGraphic& decoded, const std::string& displayName);
  // The same for the file at `file`, whose bytes are read on the reading queue too (a file on a
  // slow disk or mount must not hold the window up): one that cannot be read is handed to `done`
  // as unreadable, the reason its refusal.
  static void decodeGraphicFileInBackground(std::filesystem::path file, DecodedDone done);
  // The same import with the reading (and the packing of the bytes) done on a work queue, for
  // files that take long to read: the bytes are taken (one undo step, as above) on the main
  // thread once read, and `done` is then called there with whether they were taken. Until then
  // isWorkInProgress() holds. A newer load replaces one still running (only the newest is taken,
  // and only its `done` is called); a load whose parameter has gone by then is dropped, and so is
  // one overtaken by bytes set otherwise (undo, redo, a record). A load dropped so stops reading
  // at its next step (image, outline, thumbnail, packing) and its `done` is not called.
  // While it reads, a parameter of a node with undo has a step "change import data" on the undo
  // stack that stands for the choice: undoing it calls the load off (the file stays as it was,
  // `withdrawn` is called, and Redo starts the load again), and the load's own step takes its
  // place once the bytes are taken. A load dropped otherwise takes its step with it.
  void loadNewGraphicDataInBackground(std::shared_ptr<const Data> data, std::string displayName,
                                      std::function<void(bool taken)> done, std::function<void()> withdrawn = nullptr);
  // The same for the file at `file`, whose bytes are read on the reading queue first: a file
  // that cannot be read is refused as unreadable bytes are, the reason its refusal. A redo of the
  // choice undone while it read reads the file again.
  void loadNewGraphicFileInBackground(std::filesystem::path file, std::string displayName,
                                      std::function<void(bool taken)> done, std::function<void()> withdrawn = nullptr);
  // Bytes a document holds in a record of its own kind (an older generation's "Image data"),
  // taken under `displayName` as they are, readable or not, like the "File Data" of a record:
  // nothing is read here when reads are off the main thread (see setReadsOffMainThread), and
  // what the bytes give is asked for afterwards. No undo action name. NO (nothing changed) for a
  // value that is no data.
  bool loadStoredGraphicData(const pf::PlistValue& data, const std::string& displayName);
  // A file being loaded, or the current bytes' forms being read off the main thread.
  bool isWorkInProgress() const { return loadInProgress_ != nullptr || readingInProgress_ != nullptr; }

  // Whether the bytes are read off the main thread. With it on (the application's windows), a
  // form that is asked for and not read yet (the image, the outline, the type and size that
  // depend on them) is read on the reading queue and answered as not there (nullptr, NO, 0)
  // until it is: the node is told ("file read") and its output regenerated once it arrives on the
  // main thread. That holds for bytes from a document, an undo or redo step, a pasted box, and a
  // form a mode change asks for. Off (headless use: tests, tools), a form is read where it is
  // asked for. Process-wide; set before documents open.
  static void setReadsOffMainThread(bool off);
  static bool readsOffMainThread();
  // Drops the reads not started and waits for the running one, which its box's going away has
  // called off. The application calls it once its documents are closed, so that no read is
  // still running while the program's statics are destroyed.
  static void finishBackgroundReads();
  // Whether the forms of the current bytes are being read off the main thread.
  bool isReadingForms() const { return readingInProgress_ != nullptr; }
  // Which limit stopped the reading of the current bytes' image, or their outline, in the words of
  // the box's warning ("this SVG refers to itself more than 200,000 times"); empty when none did
  // (or the form is not read yet).
  const std::string& imageLimitReason() const { return imageLimitReason_; }
  const std::string& pathLimitReason() const { return pathLimitReason_; }
  // Which limit made the last load refuse its bytes (the file kept is the earlier one), in the
  // words of the alert; empty when the load was taken or no known limit refused it.
  const std::string& refusalReason() const { return refusalReason_; }
  // Blocks until the background loads queued so far have been read (their results still arrive
  // through the run loop) and the large bytes loaded from records packed; for tests and
  // benchmarks.
  static void waitForBackgroundReading();
  // Runs `work` on the queue background loads read on, after the loads queued so far; for tests
  // that hold the reading back while they change the input.
  static void postToReadingQueue(std::function<void()> work);

  const std::optional<std::string>& fileDisplayName() const { return fileDisplayName_; }
  // A new name (undoable) renews the resource name; the same name again changes nothing.
  void setFileDisplayName(const std::optional<std::string>& name);
  // The bytes as held, packed when large: fileData()->bytes() gives them as read. The same
  // object is published, kept by undo steps and put into the record, so they share one copy.
  const std::shared_ptr<const pf::PackedBytes>& fileData() const { return fileData_; }
  // Always acts, also for equal bytes: drops every cache, renews the resource name (so that
  // images already handed out keep their own), publishes the bytes and the image, tells the
  // node ("file"). Undoable. Large bytes are packed here, on the calling thread.
  void setFileData(std::shared_ptr<const Data> data);

  // The key the bytes are published under: "<display name> [yyyy-MM-dd HH:mm:ss #n]", unique
  // per parameter and per data change; the image is published under it followed by "[NSImage]".
  const std::string& fileResourceName() const { return fileResourceName_; }
  void setFileResourceName(std::string name) { fileResourceName_ = std::move(name); }
  static constexpr const char* kImageSuffix = "[NSImage]";

  // Not owned: the graph controller, which outlives its nodes. nullptr leaves the graphic
  // unpublished (logged when data arrives).
  MVSharedGraphicsElementsManager* sharedGraphicsManager() const { return sharedGraphicsManager_; }
  void setSharedGraphicsManager(MVSharedGraphicsElementsManager* manager) { sharedGraphicsManager_ = manager; }

  // Which decoded forms the output uses. A form it does not use is let go as soon as it is
  // held (once what is read of it is known: the type, the image's facts and pixel size, the
  // thumbnail), and read again when asked for; an image still held elsewhere (by another box,
  // a tree being drawn) is found again by its content without a new parse. While the image is
  // let go, the shared graphics do not keep it alive either.
  enum class FormsInUse { ImageAndPath, Image, Path };
  void setFormsInUse(FormsInUse forms);
  FormsInUse formsInUse() const { return formsInUse_; }

  // The vector path of the bytes (y-up, centred on the origin: on its page's centre where the
  // file names a page, else by its own box), read once per data while in use; nullptr for a
  // bitmap or unreadable data.
  std::shared_ptr<const pf::Path> graphicPath();
  // The size of the page the path lies on, known once the path is read; nullopt when the file
  // names none (the path's own box is then its page).
  std::optional<pf::Size> vectorPageSize() const { return vectorPageSize_; }
  bool vectorEvenOddFillMode() const { return vectorEvenOddFillMode_; }
  void setVectorEvenOddFillMode(bool evenOdd) { vectorEvenOddFillMode_ = evenOdd; }
  // The image of the bytes, decoded once per data while in use; nullptr when they are no image.
  std::shared_ptr<const pf::Image> graphicImage();
  // What the image of the bytes is, known without holding it: learnt when it is decoded, or
  // from an earlier read of the same bytes. nullopt when the bytes give no image.
  struct ImageFacts {
    pf::Size size;
    bool bitmap = false;  // has a pixel representation
    bool vector = false;  // has a representation of another kind (PDF, EPS, layer tree)
    long pixelsWide = 0;  // of its rendering by getImageBitmapRep; 0 when it gives none
    long pixelsHigh = 0;
  };
  std::optional<ImageFacts> imageFacts();
  // An RGBA rendering of the image; nullptr without an image.
  std::shared_ptr<const pf::Bitmap> graphicBitmap();
  // The image rendered with its longer side kThumbnailSide pixels, for the row's thumbnail;
  // made once per data (by a background load, or by makeThumbnailInBackground, on the reading
  // queue), or taken from an earlier read of the same bytes; nullptr without an image. Draws it
  // here when it is not made yet, and waits for one being made: for callers that can wait (tests,
  // benchmarks), never for the window.
  std::shared_ptr<const pf::Bitmap> graphicThumbnail();
  static constexpr double kThumbnailSide = 56.0;
  // The thumbnail as far as it is known now, without drawing: nullptr while it is not made yet
  // (see isThumbnailMade) or when the image draws none.
  std::shared_ptr<const pf::Bitmap> madeThumbnail();
  // Whether the thumbnail of the current bytes is known: made, learnt from an earlier read of
  // the same bytes, or found to be none. False without bytes.
  bool isThumbnailMade();
  // Has the thumbnail drawn on the reading queue when it is not made yet nor being made: a large
  // vector image takes seconds to draw even that small, which the window must not wait for. The
  // queue reads the image again when the parameter holds none. The thumbnail is taken on the
  // main thread, and the row is asked to lay out. A thumbnail in flight is dropped when the
  // bytes change (it would be the old file's) and by cancelThumbnail (its row went away); its
  // drawing then stops at its next step.
  void makeThumbnailInBackground();
  bool isThumbnailInProgress() const { return thumbnailInProgress_ != nullptr; }
  // Whether the vector image, as its thumbnail shows it, draws nothing at all (an SVG whose
  // every shape was dropped, its numbers beyond what a double holds). Known once the thumbnail
  // is made (the node is told "thumbnail" when one drawn off the main thread arrives); false
  // until then and for bitmaps.
  bool drawsNothing();
  void cancelThumbnail();
  // A row stops showing the parameter: the thumbnail in flight is cancelled, and the row that
  // shows the parameter by now (one made anew for the same box, which left the drawing to the
  // one in flight) is asked to lay out, so that it asks for the thumbnail again.
  void rowLeft();

  bool isBitmap();
  bool isVector();
  GraphicType internalGraphicType() const { return internalGraphicType_; }
  // Pixel size of the rendering; determined on first use, 0 without one.
  long pixelsWide();
  long pixelsHigh();
  void setPixelsWide(long pixels) { pixelsWide_ = pixels; }
  void setPixelsHigh(long pixels) { pixelsHigh_ = pixels; }

  // "fileResourceName" stores the value; "fileDisplayName" and "fileData" set them again.
  void revertProperty(const std::string& propertyName, const pf::PlistValue& value) override;

  // Adds "File Name" and "File Data" when set (the held bytes, shared). Loading applies the name,
  // then the data (which publishes it under a fresh resource name), and only when the base
  // record loaded; large plain bytes (from a file) are packed on the import queue.
  pf::PlistValue::Dictionary descriptionDictionary() const override;
  bool loadDescriptionDictionary(const pf::PlistValue::Dictionary& record) override;

  // By the type as stored (never determined here): vector with the image's point size, bitmap
  // with the pixel size, or unknown data.
  std::string description() const override;

private:
  struct BackgroundLoad;
  struct ThumbnailMaking;
  struct FormsReading;
  struct FormsRead;
  // Has the forms the output uses, and the type, read on the reading queue, unless they are
  // known or being read; the result is taken on the main thread (takeFormsRead).
  void readFormsInBackground();
  void takeFormsRead(FormsRead read);
  void cancelFormsReading();
  // Whether a form asked for on this thread is read on the reading queue instead of here.
  bool defersReading() const;
  // The outline the path reader gives the bytes, else (when `image` is given, or decoded for
  // `decodeIfNeeded`) the one it reads from the image; nullopt when neither gives one. `reason`
  // gets the limit that stopped the path reader, empty when none did.
  static std::optional<ParsedPath> readPath(std::span<const std::uint8_t> bytes, std::shared_ptr<const pf::Image> image,
                                            bool decodeIfNeeded, std::string& reason);
  // Takes the thumbnail of the current bytes (nullptr: the image draws none) and remembers it
  // for later reads of the same bytes.
  void takeThumbnail(std::shared_ptr<const pf::Bitmap> thumbnail);
  // Drops the load in progress, if any: it stops at its next step and is never taken, and its
  // step on the undo stack goes.
  void cancelBackgroundLoad();
  // What a load reads: the bytes in hand, else the file they are read from.
  struct LoadSource {
    std::shared_ptr<const Data> bytes;
    std::filesystem::path file;
    // The bytes in hand, else those of the file, read here (on the reading queue); nullptr
    // when the file cannot be read or holds nothing, and `unreadable` then says why in the
    // user's words.
    std::shared_ptr<const Data> bytesRead(std::string& unreadable) const;
  };
  // What an import reads of its source, on whichever thread: the bytes, the image (else the
  // outline), the row's thumbnail and the outline of the image when asked for, and the bytes
  // packed when they are taken (DecodedGraphic::isReadable). Each step is skipped once
  // `cancelled` is set, and then nothing is answered. The one reading of every import.
  struct ImportRead {
    std::shared_ptr<const pf::PackedBytes> packed;  // nullptr when refused
    DecodedGraphic decoded;
    std::size_t readBytes = 0;  // of the bytes read, for the heap they leave
  };
  static ImportRead readForImport(LoadSource source, bool thumbnail, bool outlineOfImage,
                                  const std::atomic<bool>* cancelled);
  static void decodeInBackground(LoadSource source, DecodedDone done);
  void startBackgroundLoad(LoadSource source, std::string displayName, std::function<void(bool taken)> done,
                           std::function<void()> withdrawn);
  // Puts on the undo stack the step that stands for the load while it reads.
  void registerPendingLoadStep(const std::shared_ptr<BackgroundLoad>& load, const LoadSource& source,
                               const std::string& displayName, const std::function<void(bool taken)>& done,
                               const std::function<void()>& withdrawn);
  // Sets the name and the bytes the import entry read; false (nothing changed) when they are
  // unreadable or there is no name.
  bool takeDecodedGraphicData(std::shared_ptr<const pf::PackedBytes> data, DecodedGraphic decoded,
                              const std::optional<std::string>& displayName);
  void replaceFileData(std::shared_ptr<const pf::PackedBytes> data, std::optional<DecodedGraphic> decoded);
  // The image of decodeGraphicData and whether the SVG library read the bytes; no path.
  static DecodedGraphic decodeImage(std::span<const std::uint8_t> data);
  static std::shared_ptr<const pf::Bitmap> thumbnailOf(const pf::Image& image);
  // The pixel size getImageBitmapRep gives the image, found without rendering it; nullopt when
  // it gives none.
  static std::optional<std::pair<long, long>> renderedPixelSize(const pf::Image& image);
  // Whether the SVG library reads the bytes as a document (UTF-8 text it parses).
  static bool readsAsSvgDocument(std::span<const std::uint8_t> data);
  void updateInternalGraphicType();
  void updateGraphicPixelSize();
  void renewResourceName();
  void publish();
  // Stores the held image under the image name; nothing when none is held.
  void storeImage();
  // The shared graphics keep the image under the image name only while someone else holds it:
  // its pixels go back to the pictures' total once the trees drawn from it have gone.
  void releaseStoredImage();
  // Holds a decoded image and learns its facts (remembered by content); nullptr records that
  // the bytes give none.
  void holdImage(std::shared_ptr<const pf::Image> image);
  // Learns the image's facts (and thumbnail) from an earlier read of the same bytes, else reads
  // the image; nothing once learnt.
  void learnImage();
  // The bytes' length and hash.
  std::pair<std::size_t, std::size_t> contentKey() const;
  // Lets go of the forms the output does not use, after making what is read of the image.
  void letGoOfUnusedForms();

  std::shared_ptr<const pf::PackedBytes> fileData_;
  std::optional<std::string> fileDisplayName_;
  std::string fileResourceName_;
  MVSharedGraphicsElementsManager* sharedGraphicsManager_ = nullptr;  // not owned, outlives the node

  FormsInUse formsInUse_ = FormsInUse::ImageAndPath;
  // Caches of the current bytes, dropped together by setFileData. A form let go is kept weakly,
  // to be taken up again while someone else still holds it.
  std::shared_ptr<const pf::Path> graphicPath_;
  std::weak_ptr<const pf::Path> graphicPathLetGo_;
  bool graphicPathRead_ = false;
  bool graphicPathFound_ = false;
  // The outline was asked for while forms are read off the main thread: the next read brings it,
  // in Image mode too (deciding whether a file is vectors asks for it).
  bool pathAsked_ = false;
  bool vectorEvenOddFillMode_ = false;
  std::optional<pf::Size> vectorPageSize_;
  std::shared_ptr<const pf::Image> graphicImage_;
  std::weak_ptr<const pf::Image> graphicImageLetGo_;
  bool graphicImageRead_ = false;
  std::optional<ImageFacts> imageFacts_;  // of the image, once read; nullopt without one
  bool svgDocument_ = false;  // the SVG library reads the bytes; known once the image is read
  std::shared_ptr<const pf::Bitmap> graphicBitmap_;
  std::shared_ptr<const pf::Bitmap> graphicThumbnail_;
  bool graphicThumbnailMade_ = false;  // tried once per data: an image that draws none stays without
  GraphicType internalGraphicType_ = GraphicType::Undetermined;
  long pixelsWide_ = 0;
  long pixelsHigh_ = 0;
  // The load on the work queue, shared with its report: cleared when it is taken, replaced or
  // the parameter goes, so a late report finds it is no longer wanted.
  std::shared_ptr<BackgroundLoad> loadInProgress_;
  // The thumbnail being drawn, shared with its report the same way.
  std::shared_ptr<ThumbnailMaking> thumbnailInProgress_;
  // The forms of the current bytes being read, shared with its report the same way.
  std::shared_ptr<FormsReading> readingInProgress_;
  std::string imageLimitReason_;  // of the current bytes, once their image is read or learnt
  std::string pathLimitReason_;   // of the current bytes, once their outline is read
  std::string refusalReason_;
};
