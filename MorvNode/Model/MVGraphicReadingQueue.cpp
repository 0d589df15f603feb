/*
 * Runs the reading queue's shared pieces: a serial queue made on first use and kept for the
 * program's life, a heap release after reads of 1,048,576 bytes or more, and the wrapping of a
 * plist value's plain bytes as packed bytes whose packing is posted to that queue.
 */
#include "MorvNode/Model/MVGraphicReadingQueue.h"

#include <vector>

#include "Platform/Allocator.h"

namespace fileparameter {

void releaseHeapAfterReading(std::size_t fileBytes)
{
  constexpr std::size_t kLargeFileBytes = std::size_t{1} << 20;
  if (fileBytes >= kLargeFileBytes) {
    pf::releaseFreedHeap();
  }
}

pf::WorkQueue& importQueue()
{
  static const std::unique_ptr<pf::WorkQueue> queue = pf::WorkQueue::serial("com.oradel.MorvalisImport");
  return *queue;
}

std::shared_ptr<const pf::PackedBytes> bytesToHold(const pf::PlistValue& value)
{
  if (std::shared_ptr<const pf::PackedBytes> packed = value.asPackedData()) {
    return packed;
  }
  std::shared_ptr<const std::vector<std::uint8_t>> bytes = value.dataBytes();
  if (!bytes) {
    return nullptr;
  }
  auto held = std::make_shared<const pf::PackedBytes>(std::move(bytes), pf::PackedBytes::Packing::Later);
  if (held->size() >= pf::PackedBytes::kPackedFromBytes) {
    // The task's copy of `held` keeps the bytes alive until they are packed; bytes under
    // kPackedFromBytes are held as they are and never posted.
    importQueue().post([held] {
      held->pack();
      releaseHeapAfterReading(held->size());
    });
  }
  return held;
}

}  // namespace fileparameter
