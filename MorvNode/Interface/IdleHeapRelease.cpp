#include "MorvNode/Interface/IdleHeapRelease.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTimer>

#include "Platform/Allocator.h"

void IdleHeapRelease::afterRender()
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
    QObject::connect(timer, &QTimer::timeout, [] { pf::releaseFreedHeapWhenLarge(kFreeBytesToRelease); });
  }
  timer->start();
}
