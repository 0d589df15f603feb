/*
 * Reads and writes the export settings record, a plain dictionary with a default for every entry.
 * The anonymous-namespace helpers read an entry through DictionaryValueExtras only when its key is
 * present, and otherwise return the caller's fallback; the public readers wrap them with each
 * key's default. prepareSizes records the artboard as the "Original Size" whenever an export panel
 * opens, and the aspect-keeping setters scale from that record, so they change nothing until it
 * holds a positive side. exportSize and exportScale turn the record, the artboard and the display
 * scale into the size and scale an export renders at.
 */
#include "MorvNode/Document/MVExportSettings.h"

#include <algorithm>
#include <cmath>

#include "Platform/UserDefaults.h"
#include "Shared/DictionaryValueExtras/DictionaryValueExtras.h"

namespace {

// These texts are the keys in saved documents; changing one would make existing records read that
// entry as its default.
constexpr const char* kFileFormat = "File Format";
constexpr const char* kScaleToDisplay = "Scale To Display";
constexpr const char* kVectorSizeUnits = "Export Vector Size Units";
constexpr const char* kSizeWidth = "Size Width";
constexpr const char* kSizeHeight = "Size Height";
constexpr const char* kAnimationSizeWidth = "Animation Size Width";
constexpr const char* kAnimationSizeHeight = "Animation Size Height";
constexpr const char* kOriginalSizeWidth = "Original Size Width";
constexpr const char* kOriginalSizeHeight = "Original Size Height";
constexpr const char* kUseMatteColor = "Use Matte Color";
constexpr const char* kMatteColor = "Matte Color";
constexpr const char* kBaseFilename = "Base Filename";

using Dictionary = pf::PlistValue::Dictionary;

// The entry through the lenient typed reader; the fallback when there is none.
double doubleOr(const Dictionary& settings, const char* key, double fallback)
{
  // The key test comes first, so an absent entry gives the fallback; a present entry of the wrong
  // type is left to the typed reader.
  return settings.contains(key) ? DictionaryValueExtras::doubleValueForKey(settings, key) : fallback;
}

bool boolOr(const Dictionary& settings, const char* key, bool fallback)
{
  return settings.contains(key) ? DictionaryValueExtras::boolValueForKey(settings, key) : fallback;
}

bool isPositive(double value)
{
  // Rejects NaN, both infinities, zero and negatives.
  return std::isfinite(value) && value > 0.0;
}

bool setWidthKeepingAspect(Dictionary& settings, double width, const char* widthKey, const char* heightKey)
{
  // Example: an original of 300 by 200 and a new width of 600 store width 600 and height 200 *
  // (600 / 300) = 400. Only the original width must be positive, since it is the divisor; the
  // original height need only be finite.
  const double originalWidth = doubleOr(settings, kOriginalSizeWidth, 0.0);
  const double originalHeight = doubleOr(settings, kOriginalSizeHeight, 0.0);
  if (!isPositive(width) || !isPositive(originalWidth) || !std::isfinite(originalHeight)) {
    return false;
  }
  DictionaryValueExtras::setDoubleValue(settings, width, widthKey);
  DictionaryValueExtras::setDoubleValue(settings, originalHeight * (width / originalWidth), heightKey);
  return true;
}

bool setHeightKeepingAspect(Dictionary& settings, double height, const char* widthKey, const char* heightKey)
{
  // Mirror of the width case: an original of 300 by 200 and a new height of 100 store width 300 *
  // (100 / 200) = 150.
  const double originalWidth = doubleOr(settings, kOriginalSizeWidth, 0.0);
  const double originalHeight = doubleOr(settings, kOriginalSizeHeight, 0.0);
  if (!isPositive(height) || !isPositive(originalHeight) || !std::isfinite(originalWidth)) {
    return false;
  }
  DictionaryValueExtras::setDoubleValue(settings, height, heightKey);
  DictionaryValueExtras::setDoubleValue(settings, originalWidth * (height / originalHeight), widthKey);
  return true;
}

// A non-empty string entry; the fallback otherwise.
std::string stringOr(const Dictionary& settings, const char* key, const std::string& fallback)
{
  // An empty string counts as unset, as does a non-string entry.
  const pf::PlistValue* value = settings.find(key);
  if (value == nullptr || value->asString() == nullptr || value->asString()->empty()) {
    return fallback;
  }
  return *value->asString();
}

void setAllSizes(Dictionary& settings, pf::Size artboard)
{
  // Both the image and the animation sizes are reset, whichever panel is preparing.
  DictionaryValueExtras::setDoubleValue(settings, artboard.width, kSizeWidth);
  DictionaryValueExtras::setDoubleValue(settings, artboard.height, kSizeHeight);
  DictionaryValueExtras::setDoubleValue(settings, artboard.width, kAnimationSizeWidth);
  DictionaryValueExtras::setDoubleValue(settings, artboard.height, kAnimationSizeHeight);
}

void prepareSizes(Dictionary& settings, pf::Size artboard, const char* widthKey, const char* heightKey)
{
  // The sizes are kept only when both are non-zero, both original sides are present, and the
  // artboard equals the recorded original exactly. Example: sizes of 600 by 400 recorded against a
  // 300 by 200 artboard survive reopening on 300 by 200, but an artboard of 320 by 200 resets all
  // four sizes to 320 by 200.
  const bool keep = doubleOr(settings, widthKey, 0.0) != 0.0 && doubleOr(settings, heightKey, 0.0) != 0.0 &&
                    settings.contains(kOriginalSizeWidth) && settings.contains(kOriginalSizeHeight) &&
                    doubleOr(settings, kOriginalSizeWidth, 0.0) == artboard.width &&
                    doubleOr(settings, kOriginalSizeHeight, 0.0) == artboard.height;
  if (!keep) {
    setAllSizes(settings, artboard);
  }
  // The original is written in either case, so the aspect setters then scale from the current
  // artboard.
  DictionaryValueExtras::setDoubleValue(settings, artboard.width, kOriginalSizeWidth);
  DictionaryValueExtras::setDoubleValue(settings, artboard.height, kOriginalSizeHeight);
}

}  // namespace

const std::vector<std::string>& MVExportSettings::fileFormats()
{
  static const std::vector<std::string> formats{"pdf", "eps", "svg", "tiff", "jpg", "png", "gif"};
  return formats;
}

const std::vector<std::string>& MVExportSettings::animationFormats()
{
  static const std::vector<std::string> formats{"gif", "mov", "mp4", "svg", "jpg", "png", "pdf"};
  return formats;
}

const std::vector<std::string>& MVExportSettings::videoCodecs()
{
  static const std::vector<std::string> codecs{"jpeg", "avc1"};
  return codecs;
}

const std::vector<std::string>& MVExportSettings::vectorSizeUnitTitles()
{
  static const std::vector<std::string> titles{"mm", "pt"};
  return titles;
}

bool MVExportSettings::copiedVectorsInMillimetres()
{
  // Any other stored value means points.
  return pf::UserDefaults::standard().integerForKey("Copy vectors size units") == 0;
}

pf::PlistValue::Dictionary MVExportSettings::defaultSettings()
{
  const pf::UserDefaults& defaults = pf::UserDefaults::standard();
  // An index outside the menu would select nothing in it: the default unit instead.
  long long units = defaults.integerForKey("Last used export size units");
  if (units < 0 || units >= static_cast<long long>(vectorSizeUnitTitles().size())) {
    units = 0;
  }
  Dictionary settings;
  // Sizes start at 0, which exportSize reads as unset and replaces with the artboard size until a
  // panel has prepared them.
  DictionaryValueExtras::setBoolValue(settings, false, kScaleToDisplay);
  settings.set("Animation File Format", animationFormats().front());
  settings.set("Animation Codec", videoCodecs().front());
  settings.set(kFileFormat, fileFormats().front());
  DictionaryValueExtras::setIntValue(settings, static_cast<int>(units), kVectorSizeUnits);
  DictionaryValueExtras::setDoubleValue(settings, 0.0, kSizeHeight);
  DictionaryValueExtras::setDoubleValue(settings, 0.0, kSizeWidth);
  DictionaryValueExtras::setDoubleValue(settings, 0.0, kAnimationSizeHeight);
  DictionaryValueExtras::setDoubleValue(settings, 0.0, kAnimationSizeWidth);
  DictionaryValueExtras::setBoolValue(settings, false, "Repeated Export");
  DictionaryValueExtras::setIntValue(settings, 2, "Repetitions X");
  DictionaryValueExtras::setIntValue(settings, 2, "Repetitions Y");
  DictionaryValueExtras::setBoolValue(settings, true, kUseMatteColor);
  DictionaryValueExtras::setColor(settings, pf::Color::rgb(1.0, 1.0, 1.0, 1.0), kMatteColor);
  return settings;
}

std::string MVExportSettings::fileFormat(const Dictionary& settings)
{
  const pf::PlistValue* format = settings.find(kFileFormat);
  // Same leniency as stringOr: a missing, non-string or empty entry gives the first format.
  if (format == nullptr || format->asString() == nullptr || format->asString()->empty()) {
    return fileFormats().front();
  }
  return *format->asString();
}

bool MVExportSettings::scaleToDisplay(const Dictionary& settings)
{
  return boolOr(settings, kScaleToDisplay, false);
}

int MVExportSettings::vectorSizeUnits(const Dictionary& settings)
{
  // An absent entry gives 0, the millimetre unit, which makes exportScale apply
  // kVectorSizeScaleFactor to "pdf" and "eps".
  return settings.contains(kVectorSizeUnits) ? DictionaryValueExtras::intValueForKey(settings, kVectorSizeUnits) : 0;
}

pf::Size MVExportSettings::size(const Dictionary& settings)
{
  return {doubleOr(settings, kSizeWidth, 0.0), doubleOr(settings, kSizeHeight, 0.0)};
}

bool MVExportSettings::useMatteColor(const Dictionary& settings)
{
  // The matte is on unless the record says otherwise.
  return boolOr(settings, kUseMatteColor, true);
}

pf::Color MVExportSettings::matteColor(const Dictionary& settings)
{
  return settings.contains(kMatteColor) ? DictionaryValueExtras::colorForKey(settings, kMatteColor)
                                        : pf::Color::white();
}

std::optional<std::string> MVExportSettings::baseFilename(const Dictionary& settings)
{
  const pf::PlistValue* name = settings.find(kBaseFilename);
  if (name == nullptr || name->asString() == nullptr || name->asString()->empty()) {
    return std::nullopt;
  }
  return *name->asString();
}

bool MVExportSettings::isVectorSizeFormat(std::string_view format)
{
  // Only these two formats use the size units; every other format's size is in pixels.
  return format == "pdf" || format == "eps";
}

bool MVExportSettings::isFileFormat(std::string_view format)
{
  const std::vector<std::string>& formats = fileFormats();
  return std::find(formats.begin(), formats.end(), format) != formats.end();
}

void MVExportSettings::prepareSizesForArtboard(Dictionary& settings, pf::Size artboard)
{
  // Keyed on the image sizes: only they decide whether the stored sizes are kept, though a reset
  // also rewrites the animation sizes.
  prepareSizes(settings, artboard, kSizeWidth, kSizeHeight);
}

void MVExportSettings::prepareAnimationSizesForArtboard(Dictionary& settings, pf::Size artboard)
{
  prepareSizes(settings, artboard, kAnimationSizeWidth, kAnimationSizeHeight);
}

bool MVExportSettings::setSizeWidthKeepingAspect(Dictionary& settings, double width)
{
  return setWidthKeepingAspect(settings, width, kSizeWidth, kSizeHeight);
}

bool MVExportSettings::setSizeHeightKeepingAspect(Dictionary& settings, double height)
{
  return setHeightKeepingAspect(settings, height, kSizeWidth, kSizeHeight);
}

bool MVExportSettings::setAnimationSizeWidthKeepingAspect(Dictionary& settings, double width)
{
  return setWidthKeepingAspect(settings, width, kAnimationSizeWidth, kAnimationSizeHeight);
}

bool MVExportSettings::setAnimationSizeHeightKeepingAspect(Dictionary& settings, double height)
{
  return setHeightKeepingAspect(settings, height, kAnimationSizeWidth, kAnimationSizeHeight);
}

std::string MVExportSettings::animationFileFormat(const Dictionary& settings)
{
  return stringOr(settings, "Animation File Format", animationFormats().front());
}

std::string MVExportSettings::animationCodec(const Dictionary& settings)
{
  return stringOr(settings, "Animation Codec", videoCodecs().front());
}

pf::Size MVExportSettings::animationSize(const Dictionary& settings)
{
  return {doubleOr(settings, kAnimationSizeWidth, 0.0), doubleOr(settings, kAnimationSizeHeight, 0.0)};
}

pf::Size MVExportSettings::exportSize(const Dictionary& settings, pf::Size artboard, double displayScale)
{
  // Example: with Scale To Display on, a 300 by 200 artboard at display scale 2 exports at 600 by
  // 400, whatever size is stored.
  if (scaleToDisplay(settings)) {
    return {artboard.width * displayScale, artboard.height * displayScale};
  }
  const pf::Size stored = size(settings);
  // Either side at 0 falls back to the whole artboard size, so a size with only one side set is
  // not used.
  if (stored.width == 0.0 || stored.height == 0.0) {
    return artboard;
  }
  return stored;
}

std::optional<double> MVExportSettings::exportScale(const Dictionary& settings, std::string_view format,
                                                    pf::Size artboard, double displayScale)
{
  // Example: a stored width of 600 over an artboard width of 300 gives 2; for "pdf" with units 0
  // that becomes 2 * 2.8346… ≈ 5.67. An artboard width of 0 divides to infinity or NaN, which the
  // check below turns into nullopt.
  double scale = exportSize(settings, artboard, displayScale).width / artboard.width;
  if (isVectorSizeFormat(format) && vectorSizeUnits(settings) == 0) {
    scale *= kVectorSizeScaleFactor;
  }
  if (!isPositive(scale)) {
    return std::nullopt;
  }
  return scale;
}
