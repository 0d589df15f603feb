#include "MorvNode/Model/MVDecodedGraphicStores.h"

namespace fileparameter {

std::int64_t honestPixels(std::size_t fileBytes)
{
  return static_cast<std::int64_t>(std::min<std::size_t>(fileBytes, pf::limits::kBitmapPixels)) *
         pf::limits::kPixelsPerFileByte;
}

HeldPictures& heldPictures()
{
  // Never destroyed: an image a static still holds at exit gives its pixels back to it.
  static HeldPictures& pictures = *new HeldPictures;
  return pictures;
}

DecodedImages& decodedImages()
{
  static DecodedImages images;
  return images;
}

LearntImages& learntImages()
{
  static LearntImages learnt;
  return learnt;
}

}  // namespace fileparameter
