#pragma once

#include <cstddef>
#include <memory>

#include "Platform/PackedBytes.h"
#include "Platform/PlistValue.h"
#include "Platform/WorkQueue.h"

// The reading queue of the file parameters: one thread on which every box's file is read (its
// bytes, picture, outline and thumbnail) and large bytes are packed, and what goes with reading
// there: the heap a large read frees given back, and the bytes of a record held packed.
namespace fileparameter {

// One reader thread for every parameter: reading is long, and one large file at a time keeps
// the cores for the renderers that draw the results. It packs the bytes of large files too.
pf::WorkQueue& importQueue();

// Reading a large file fills and frees a multiple of its size (the SVG text's nodes before its
// layers, the path reader's records): that heap goes back to the system once it is read.
void releaseHeapAfterReading(std::size_t fileBytes);

// The bytes of a "File Data" value, to hold: packed bytes as they are (an undo step's, a record
// of a box in this document), plain bytes (read from a file or the clipboard) packed on the
// import queue, so that opening a document or pasting a box does not wait for the deflating.
// nullptr for a value that is no data.
std::shared_ptr<const pf::PackedBytes> bytesToHold(const pf::PlistValue& value);

}  // namespace fileparameter
