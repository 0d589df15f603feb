#pragma once

// TIFF files for tests and benchmarks. libtiff writes files, not memory buffers, so a fixture is
// written to a private temporary file and read back as bytes.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <tiffio.h>
#include <unistd.h>

namespace testsupport {

// The bytes of the TIFF that `write` writes into the open file it is given (fields, then rows,
// strips or tiles); empty when no temporary file could be made.
template <typename Write>
std::vector<std::uint8_t> tiffWrittenBy(Write&& write)
{
  char path[] = "/tmp/morvalis-tiff-XXXXXX";
  const int descriptor = mkstemp(path);
  if (descriptor < 0) {
    return {};
  }
  close(descriptor);
  std::vector<std::uint8_t> out;
  if (TIFF* tiff = TIFFOpen(path, "w")) {
    write(tiff);
    TIFFClose(tiff);
    if (FILE* file = std::fopen(path, "rb")) {
      std::uint8_t chunk[65536];
      for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, file)) > 0;) {
        out.insert(out.end(), chunk, chunk + n);
      }
      std::fclose(file);
    }
  }
  std::remove(path);
  return out;
}

}  // namespace testsupport
