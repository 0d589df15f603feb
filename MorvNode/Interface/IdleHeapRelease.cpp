/*
 * Implements the idle heap release. afterRender and afterRemoval restart one single-shot timer.
 * When it fires, the growth gate decides from the resident size read out of /proc/self/statm
 * whether to count the heap. If it counts and isWorthGivingBack agrees, the freed heap is
 * released, and the gate is then marked with the resident size as it stands after.
 */
#include "MorvNode/Interface/IdleHeapRelease.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include <QCoreApplication>
#include <QPointer>
#include <QTimer>

#include "Platform/Allocator.h"

namespace {

// The process's resident memory in bytes (the second figure of /proc/self/statm, in pages); 0
// where it cannot be read.
std::size_t residentBytes()
{
  const int file = ::open("/proc/self/statm", O_RDONLY | O_CLOEXEC);
  if (file < 0) {
    return 0;
  }
  char text[128] = {};
  const ssize_t length = ::read(file, text, sizeof(text) - 1);
  ::close(file);
  unsigned long size = 0;
  unsigned long resident = 0;
  // A read or parse failure gives 0, which the gate treats as unknown and always counts.
  if (length <= 0 || std::sscanf(text, "%lu %lu", &size, &resident) != 2) {
    return 0;
  }
  const long page = sysconf(_SC_PAGESIZE);
  // Example: 25,000 resident pages of 4,096 bytes give 102,400,000 bytes.
  return page > 0 ? static_cast<std::size_t>(resident) * static_cast<std::size_t>(page) : 0;
}

}  // namespace

bool IdleHeapRelease::GrowthGate::shouldCount(std::size_t resident)
{
  if (countNext_) {
    countNext_ = false;
    return true;
  }
  // With bytes_ at 4 MiB, a mark of 100 MiB counts from 112.5 MiB (an eighth is more); a mark of
  // 16 MiB counts from 20 MiB (an eighth, 2 MiB, is less).
  if (resident == 0 || !marked_ || resident >= mark_ + std::max(bytes_, mark_ / 8)) {
    return true;
  }
  // A skipped moment lowers the mark to a smaller resident size, so growth is measured from the
  // lowest point since the last count.
  mark_ = std::min(mark_, resident);
  return false;
}

void IdleHeapRelease::GrowthGate::counted(std::size_t resident)
{
  mark_ = resident;
  // An unknown size leaves no mark, so the next moment counts.
  marked_ = resident != 0;
}

bool IdleHeapRelease::isWorthGivingBack(std::size_t freeBytes, std::size_t usedBytes)
{
  // Example: 50 MiB free beside 30 MiB in use is given back; 10 MiB free beside 40 MiB in use is
  // not.
  return freeBytes >= kFreeBytesToRelease && freeBytes >= usedBytes;
}

namespace {
std::size_t renderReportCount = 0;  // main thread only
}  // namespace

std::size_t IdleHeapRelease::renderReports()
{
  return renderReportCount;
}

namespace {
IdleHeapRelease::GrowthGate& growthGate()  // main thread only
{
  static IdleHeapRelease::GrowthGate gate(IdleHeapRelease::kFreeBytesToRelease);
  return gate;
}
}  // namespace

void IdleHeapRelease::afterRender()
{
  ++renderReportCount;
  startQuietWait();
}

void IdleHeapRelease::afterRemoval()
{
  growthGate().countNext();
  startQuietWait();
}

void IdleHeapRelease::startQuietWait()
{
  // One timer for the application, owned by it (and so gone with it).
  static QPointer<QTimer> timer;
  if (timer == nullptr) {
    if (QCoreApplication::instance() == nullptr) {
      return;
    }
    timer = new QTimer(QCoreApplication::instance());
    timer->setSingleShot(true);
    timer->setInterval(kQuietMs);
    QObject::connect(timer, &QTimer::timeout, [] {
      GrowthGate& gate = growthGate();
      if (!gate.shouldCount(residentBytes())) {
        return;
      }
      const pf::HeapUse use = pf::heapUse();
      if (isWorthGivingBack(use.freeBytes, use.usedBytes)) {
        pf::releaseFreedHeap();
      }
      // The mark is taken after any release, so memory given back is not later read as growth.
      gate.counted(residentBytes());
    });
  }
  // Starting a running single-shot timer restarts it, so each call pushes the timeout back by
  // kQuietMs.
  timer->start();
}
