#pragma once

#include <memory>
#include <optional>
#include <span>
#include <string>

#include "MorvNode/Model/MVParameterFile.h"
#include "MorvNode/Nodes/Elements/ElementNode.h"
#include "Platform/PlistValue.h"
#include "Platform/Size.h"

// The element node that brings outside artwork into the graph. Its "Import file" holds the
// bytes of a bitmap image, PDF, EPS or SVG (browsed, pasted or dropped). In Image mode it
// outputs an image element that refers to the published image by name and can be tinted; in
// Paths mode one vector path read from the artwork, which later nodes fill and stroke like any
// shape. New artwork keeps "Size" in the artwork's proportions, times any distortion the user
// gave it. A new node shows the default graphic "Squiggle.svg".
class ElementImportNode : public ElementNode {
public:
  // Values of the "Import mode" index (saved in documents).
  static constexpr long long kImageMode = 0;
  static constexpr long long kPathsMode = 1;
  static constexpr const char* kDefaultGraphicName = "Squiggle.svg";

  static const MVNodeClass& nodeClassInfo();
  const MVNodeClass& nodeClass() const override { return nodeClassInfo(); }

  ElementImportNode();

  // Publishes the default graphic in the controller's store (set by now).
  void initNodeParameters() override;
  // Shows the fill, stroke and tint rows that the mode and the kind of file use.
  void updateLinkedParameters() override;
  // New artwork switches to a mode that can show it and resizes; the mode sets the
  // capabilities; "Size" records the user's distortion.
  void parameterChanged(MVParameter* parameter, const std::string& propertyName) override;
  void checkWarnings() override;
  // Paths mode: the artwork's path with its page scaled to "Size" (flipped back to y-down), so
  // that the outline keeps its place and proportions on the page, with its fill rule. Image
  // mode: an image element of "Size" naming the published image, tinted when "Tint Color" is on.
  // nullptr when the file is neither bitmap nor vector. The file then keeps decoded only the
  // form this mode draws.
  std::shared_ptr<MVElement> generateElement() override;

  // The editor's paste and drop: hands the bytes and the display name to the file parameter
  // (the other two arguments are not used). NO when the bytes cannot be read.
  bool setGraphicsData(std::span<const std::uint8_t> data, const std::string& name, const std::string& displayName,
                       bool parseParameters);
  // The drop view's notification; only logged.
  void newImagePastedOrDroppedIn();

  // Older-generation records: "Import mode heading" is dropped; the embedded "Image data" with
  // its "Image name" / "Image display name" becomes the file, sized as it was, and in Image
  // mode "Tint Color" takes the old fill colour.
  std::optional<std::string> legacyMV2ParameterNameTranslation(const std::string& name) const override;
  bool loadLegacyMV2NodeDictionary(const pf::PlistValue::Dictionary& record) override;

  MVParameterFile* importFileParameter() const { return &importFile_; }
  MVParameterIndex* importModeParameter() const { return &importMode_; }
  MVParameterColor* tintColorParameter() const { return &tintColor_; }
  // The distortion the user gave "Size": (Size.Y / Size.X) / (artwork height / width) as
  // measured by the last edit that changed the Size's own aspect; 1 until such an edit. Edits
  // that only make the Size bigger or smaller (in its own proportions) leave it as it is, so the
  // default graphic shown at the default Size (not in the graphic's proportions, and not made so
  // by the user) distorts no file picked later. Undo and redo restore it with the Size.
  double relativeAspect() const { return relativeAspect_; }
  void revertProperty(const std::string& propertyName, const pf::PlistValue& value) override;

private:
  // Paths when the user default "Paste vector graphics as custom shapes" is on, else Image.
  static long long initialMode();
  long long mode() const;
  // The artwork's size: the image's point size, or the outline's page when there is no image
  // (SVG read as paths only). nullopt when neither has an area.
  std::optional<pf::Size> artworkSize();
  // The box the outline is drawn in: the page the file names, else the outline's own box;
  // nullopt when it has no area.
  std::optional<pf::Size> outlineFrame(const pf::Path& path) const;
  // Whether the file's image, read, has nothing to draw: no area, or a size that is no number
  // (an SVG whose numbers all overflow).
  bool imageDrawsNothing();
  // The file's forms that the mode draws.
  MVParameterFile::FormsInUse drawnForms() const;
  // generateElement's element for the mode, before the file lets go of what it does not draw.
  std::shared_ptr<MVElement> elementOfMode();
  void applyModeCapabilities();
  // New bytes in the file: a mode that can show them, the alert when none can, and (unless
  // `resize` is false) "Size" in the artwork's proportions. Needs the file's forms read.
  void fileChanged(bool resize);
  // The embedded picture of an older generation's record, once its forms are read: the mode
  // and "Size" its picture gives (the longer side keeps the old size), as part of opening the
  // document (no undo step). Nothing while a read is under way; `loading` names unreadable
  // bytes among the document's loading warnings (afterwards the box's warning says so).
  void takeLegacyGraphic(bool loading);
  // Sets "Size" through its aspect lock (unlocked, set, locked again).
  void setSizeKeepingLock(double x, double y);

  // Size.Y / Size.X, nullopt for an axis of 0 or a value that is not finite.
  std::optional<double> sizeAspect();
  // A Size edit: records the distortion when the edit changed the Size's own aspect.
  void sizeChanged();
  void setRelativeAspectUndoably(double aspect);

  double relativeAspect_ = 1.0;
  // New bytes whose forms are read off the main thread: fileChanged runs when they arrive.
  bool awaitingFileRead_ = false;
  // The content state of the step that chose the file awaited: the checks that wait for the read
  // join that step when it is still on top.
  unsigned long long awaitingFileStep_ = 0;
  // An older generation's embedded picture whose forms are being read: takeLegacyGraphic runs
  // when they arrive.
  bool legacyGraphicPending_ = false;
  // The Size's aspect as the node last saw it, to tell a proportional edit from a distortion.
  std::optional<double> sizeAspectSeen_;
  // Declared in the order of the node's rows; owned by the node's parameter list.
  MVParameterFile& importFile_ = nodekit::file(
      *this,
      {.name = "Import file",
       .displayName = "Graphics file",
       .tooltip = "Imported file or pasted/dropped graphics data, click to browse."},
      nodekit::after("Graphics"));
  MVParameterIndex& importMode_ = nodekit::choice(
      *this,
      {.name = "Import mode",
       .tooltip = "Select how to use the imported graphics, as a static image (bitmap or vector) or attempt to parse "
                  "imported vector graphics to use as dynamic vector paths."},
      {.names = {"Image", "Paths"},
       .icons = {"icon_import_image.png", "icon_import_paths.png"},
       .tooltips = {"Use the imported graphics as a static image, using bitmap or vector artwork",
                    "Try to import vector paths from the graphics, letting you then change the fill and stroke "
                    "color"},
       .index = initialMode()},
      nodekit::after("Import file"));
  MVParameterColor& tintColor_ = nodekit::color(*this,
                                                {.name = "Tint Color",
                                                 .displayName = "Tint color",
                                                 .header = "Tint image",
                                                 .tooltip = "Apply a color tint to the image element",
                                                 .enableToggle = true,
                                                 .enabled = false},
                                                pf::Color::rgb(1.0, 1.0, 1.0, 1.0), nodekit::after("Stroke Color"));
};
