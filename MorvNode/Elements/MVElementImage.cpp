#include "MorvNode/Elements/MVElementImage.h"

#include <algorithm>
#include <cstdint>
#include <exception>
#include <string_view>

#include "MorvNode/Elements/ElementDrawing.h"
#include "MorvNode/Elements/ElementRenderer.h"
#include "MorvNode/Elements/MVSharedGraphicsStore.h"
#include "MorvNode/Elements/MVSvgWriter.h"
#include "Platform/DrawingContext.h"
#include "Platform/Format.h"
#include "Platform/Image.h"
#include "Platform/Surface.h"
#include "Shared/FeedbackManager/FeedbackManager.h"

namespace {

// "<Image 120 x 80 pt>" for log lines.
std::string imageDescription(const pf::Image& image)
{
  return pf::format("<Image %g x %g pt>", image.size().width, image.size().height);
}

// The part of a fill colour that tints: red, green and blue (alpha lives in the opacities).
pf::Color tintOf(const std::optional<pf::Color>& fill)
{
  const pf::Color colour = fill.value_or(pf::Color::black());
  return pf::Color::rgb(colour.red(), colour.green(), colour.blue());
}

}  // namespace

std::shared_ptr<MVElement> MVElementImage::copy() const
{
  auto element = std::make_shared<MVElementImage>();
  copyBaseInto(*element);
  element->imageName_ = imageName_;
  element->sharedGraphics_ = sharedGraphics_;
  const std::lock_guard lock(tintMutex_);
  element->tintCache_ = tintCache_;
  return element;
}

std::optional<std::string> MVElementImage::elementTypeDescription() const
{
  return std::string("image element");
}

std::shared_ptr<const pf::Image> MVElementImage::lookUpImage() const
{
  if (!sharedGraphics_ || !imageName_) {
    return nullptr;
  }
  return sharedGraphics_->sharedElementImageNamed(*imageName_);
}

std::shared_ptr<const pf::Bitmap> MVElementImage::tintedImage() const
{
  {
    const std::lock_guard lock(tintMutex_);
    if (tintCache_ && imageName_ && tintCache_->imageName == *imageName_ && tintCache_->tint == tintOf(fillColor())) {
      return tintCache_->bitmap;
    }
  }
  const std::shared_ptr<const pf::Image> image = lookUpImage();
  return image ? tintedBitmapOf(*image) : nullptr;
}

std::shared_ptr<const pf::Bitmap> MVElementImage::tintedBitmapOf(const pf::Image& image) const
{
  const pf::Color tint = tintOf(fillColor());
  const std::string name = imageName_.value_or(std::string());
  {
    const std::lock_guard lock(tintMutex_);
    if (tintCache_ && tintCache_->imageName == name && tintCache_->tint == tint) {
      return tintCache_->bitmap;
    }
  }
  const auto [pixelWidth, pixelHeight] = image.pixelSize();
  if (pixelWidth < 1 || pixelHeight < 1) {
    return nullptr;
  }
  std::optional<pf::Surface> surface = pf::Surface::bitmap(pixelWidth, pixelHeight);
  if (!surface) {
    return nullptr;
  }
  {
    pf::DrawingContext context(*surface);
    // Images draw y-up inside their box; flipping keeps the tint's rows in the image's own
    // order (top row first), so that it draws exactly where the untinted pixels would.
    context.translate(0, pixelHeight);
    context.scale(1, -1);
    const pf::Rect whole(0, 0, pixelWidth, pixelHeight);
    context.setFillColor(0, 0, 0, 1);
    context.fillRect(whole);
    // The image replaces the black, alpha included...
    context.setBlendMode(pf::BlendMode::Copy);
    image.draw(context, whole, 1.0);
    // ...every colour is multiplied by the tint...
    context.setBlendMode(pf::BlendMode::Multiply);
    context.setFillColor(tint.red(), tint.green(), tint.blue(), 1.0);
    context.fillRect(whole);
    // ...and the image's own alpha is put back.
    context.setBlendMode(pf::BlendMode::DestinationIn);
    image.draw(context, whole, 1.0);
  }
  const pf::Bitmap* pixels = surface->bitmap();
  if (pixels == nullptr) {
    return nullptr;
  }
  auto tinted = std::make_shared<const pf::Bitmap>(*pixels);
  const std::lock_guard lock(tintMutex_);
  tintCache_ = TintCache{tinted, name, tint};
  return tinted;
}

void MVElementImage::render(ElementRenderer& renderer) const
{
  pf::DrawingContext* context = elementdrawing::renderingContextFor(*this, renderer);
  if (context == nullptr) {
    return;
  }
  try {
    const pf::DrawingContext::StateGuard guard(*context);
    if (!elementdrawing::concatElementTransform(*context, stackTransform().matrix, renderer)) {
      return;
    }
    if (!isVisible(&renderer)) {
      return;
    }
    const pf::Rect box(-width() / 2, -height() / 2, width(), height());
    const std::shared_ptr<const pf::Image> image = lookUpImage();
    if (!image) {
      FeedbackManager::log("WARNING, %@ render could not find image for imageName: %@", description(),
                           imageName_.value_or("(null)"));
    } else if (image->isVector()) {
      // Vector artwork is never tinted and always composites normally.
      context->setBlendMode(pf::BlendMode::Normal);
      image->draw(*context, box, fillOpacity());
    } else if (std::shared_ptr<const pf::Bitmap> bitmap = image->sharedBitmap()) {
      const bool tinted = fillColor().has_value();
      const std::shared_ptr<const pf::Bitmap> pixels = tinted ? tintedBitmapOf(*image) : std::move(bitmap);
      if (pixels != nullptr) {
        elementdrawing::setContextBlendMode(*context, blendMode());
        context->setAlpha(fillOpacity());
        // Untinted, a PDF or EPS page may embed the picture's own JPEG file.
        context->drawBitmap(pixels, box, 1.0, tinted ? nullptr : image->sharedBitmapJpeg());
      }
    } else {
      FeedbackManager::log("WARNING, %@ render could not vector or bitmap representation of image: %@", description(),
                           imageDescription(*image));
    }
    if (strokeWidth() != 0 && strokeOpacity() != 0) {
      // The frame: in device space at the rendering scale (without the backing factor a path's
      // stroke has), with the element's blend mode, and no cap or join of its own.
      elementdrawing::setContextBlendMode(*context, blendMode());
      context->setAlpha(1);
      context->beginPath();
      context->addRect(box);
      elementdrawing::strokeCurrentPathInDeviceSpace(*context, strokeColor(), strokeOpacity(),
                                                     strokeWidth() * renderer.renderingScale(), -1, -1);
    }
  } catch (const std::exception& exception) {
    FeedbackManager::log("ERROR caught exception trying to render MVElement:%@, Exception:%@", description(),
                         exception.what());
  }
  renderer.elementRendered();
}

void MVElementImage::releaseResources()
{
  {
    const std::lock_guard lock(tintMutex_);
    tintCache_.reset();
  }
  MVElement::releaseResources();
}

void MVElementImage::addSharedGraphicObjectNames(std::vector<std::string>& names) const
{
  if (imageName_ && std::find(names.begin(), names.end(), *imageName_) == names.end()) {
    names.push_back(*imageName_);
  }
}

std::string MVElementImage::svgSymbolIDForImageName(const std::string& name, std::optional<std::size_t> contentHash)
{
  // One pass over the text: removing an occurrence does not make a new one count.
  constexpr std::string_view kImageSuffix = "[NSImage]";
  std::string kept;
  std::size_t start = 0;
  for (std::size_t found = name.find(kImageSuffix); found != std::string::npos; found = name.find(kImageSuffix, start)) {
    kept.append(name, start, found - start);
    start = found + kImageSuffix.size();
  }
  kept.append(name, start);
  // The import's " [yyyy-MM-dd HH:mm:ss #n]" changes with every import.
  if (kept.ends_with(']')) {
    if (const std::size_t open = kept.rfind(" ["); open != std::string::npos) {
      kept.erase(open);
    }
  }
  const auto nameCharacter = [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_';
  };
  std::string id;
  for (const char c : kept) {
    if (nameCharacter(c)) {
      id += c;
    } else if (id.empty() || id.back() != '_') {
      id += '_';
    }
  }
  if (id.empty()) {
    id = "image";
  } else if (!((id[0] >= 'a' && id[0] <= 'z') || (id[0] >= 'A' && id[0] <= 'Z') || id[0] == '_')) {
    id.insert(id.begin(), '_');
  }
  if (contentHash) {
    char hex[8];
    const std::uint32_t low = static_cast<std::uint32_t>(*contentHash & 0xFFFFFFFFu);
    for (int digit = 7; digit >= 0; --digit) {
      hex[7 - digit] = "0123456789abcdef"[(low >> (4 * digit)) & 0xFu];
    }
    id += '-';
    id.append(hex, sizeof hex);
  }
  return id;
}

void MVElementImage::appendSvgString(std::string& text, const pf::AffineTransform& transform, MVSvgWriter& writer) const
{
  const pf::AffineTransform m = transform.concatenated(stackTransform().matrix);
  if (!isVisible() || !m.isFiniteAndInvertible()) {
    return;  // drawing skips an unusable transform too
  }
  const auto n = MVSvgWriter::number;
  // The y flip acts first, so that the symbol (y-down, as SVG draws) stands y-up in the box the
  // way drawing puts images; the translation centres it on the element's origin.
  const std::string placement = "matrix(" + n(m.a) + "," + n(m.b) + "," + n(-m.c) + "," + n(-m.d) + "," + n(m.tx) +
                                "," + n(m.ty) + ") translate(" + n(-width() / 2) + "," + n(-height() / 2) + ")";
  const std::string name = writer.uniqueID(elementNameText());
  const std::string size = "width=\"" + n(width()) + "\" height=\"" + n(height()) + "\"";
  const std::string opacity = fillOpacity() >= 1 ? "" : " opacity=\"" + n(fillOpacity()) + "\"";
  const std::string imageName = imageName_.value_or("");
  const std::string* symbolID = writer.symbolID(imageName);
  text += "<use xlink:href=\"#" + (symbolID ? *symbolID : svgSymbolIDForImageName(imageName, std::nullopt)) +
          "\" id=\"" + name + "\" " + size + opacity + "  transform=\"" + placement + "\" />\n";
  const std::string stroke = writer.strokeAttributes(*this);
  if (!stroke.empty()) {
    text += "<rect id=\"" + writer.uniqueID(elementNameText() + " stroke") + "\" " + size + stroke + "  fill=\"none\" transform=\"" + placement +
            " \"></rect>\n";
  }
}
