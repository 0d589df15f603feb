// A PDF's bytes as the picture count reads them before poppler draws a page (encrypted files
// decrypted, content streams inflated within their allowance): whatever the bytes, this ends
// without a crash, a hang or a leak, the counts are never negative, and no more content is read
// through than the file's allowance.
#include <cstddef>
#include <cstdint>
#include <span>

#include "FuzzCheck.h"
#include "Platform/Log.h"
#include "Platform/PdfImageScan.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
  pf::setLogEcho(false);
  const std::span<const std::uint8_t> bytes(data, size);
  const pf::PictureClaim file = pf::claimedImagePixels(bytes);
  FUZZ_CHECK(file.pixels >= 0);
  FUZZ_CHECK(file.contentBytes <= pf::contentStreamAllowance(size));
  for (int page = 0; page < 2; ++page) {
    const pf::PictureClaim claim = pf::claimedPagePixels(bytes, page, 2);
    FUZZ_CHECK(claim.pixels >= 0);
    FUZZ_CHECK(claim.contentBytes <= pf::contentStreamAllowance(size));
  }
  return 0;
}
