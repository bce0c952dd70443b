#include "camera/media/frame_buffer_pool.h"
#include "camera/media/frame_memory.h"

#include <QByteArray>
#include <QtTest>

#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

class FrameBufferPoolTest : public QObject {
  Q_OBJECT

 private slots:
  void aDroppedBufferIsReused() {
    FrameBufferPool pool;
    auto first = pool.acquire(4096);
    uint8_t* bytes = first.get();
    first.reset();
    QCOMPARE(pool.idle(), size_t{1});
    auto second = pool.acquire(4096);
    QCOMPARE(second.get(), bytes);
    QCOMPARE(pool.allocations(), size_t{1});
  }

  // The renderer, the decode task or the saver may still read a buffer the loop has let go.
  void aHeldBufferIsNotReused() {
    FrameBufferPool pool;
    auto frame = pool.acquire(4096);
    std::shared_ptr<uint8_t[]> holder = frame;
    frame.reset();
    auto next = pool.acquire(4096);
    QVERIFY(next.get() != holder.get());
    QCOMPARE(pool.allocations(), size_t{2});
    holder.reset();
    next.reset();
    QCOMPARE(pool.idle(), size_t{2});
    auto again = pool.acquire(4096);
    QCOMPARE(pool.allocations(), size_t{2});
  }

  void keepsAtMostItsLimit() {
    FrameBufferPool pool(2);
    std::vector<std::shared_ptr<uint8_t[]>> buffers;
    for (int i = 0; i < 5; ++i) buffers.push_back(pool.acquire(256));
    buffers.clear();
    QCOMPARE(pool.idle(), size_t{2});
  }

  // A format change: buffers of the old size are neither handed out nor kept.
  void anotherSizeStartsAfresh() {
    FrameBufferPool pool;
    auto small = pool.acquire(256);
    auto spare = pool.acquire(256);
    spare.reset();
    auto large = pool.acquire(1024);
    QCOMPARE(pool.allocations(), size_t{3});
    QCOMPARE(pool.idle(), size_t{0});
    small.reset();  // returned late, at the old size
    QCOMPARE(pool.idle(), size_t{0});
    large.reset();
    QCOMPARE(pool.idle(), size_t{1});
  }

  // The video saver's queue may hold frames after the capture thread is gone.
  void aBufferOutlivesItsPool() {
    std::shared_ptr<uint8_t[]> kept;
    {
      FrameBufferPool pool;
      kept = pool.acquire(512);
      std::memset(kept.get(), 0x5a, 512);
      auto idle = pool.acquire(512);
    }
    for (int i = 0; i < 512; ++i) QCOMPARE(kept[i], uint8_t{0x5a});
    kept.reset();  // freed, not returned to a pool that is gone (the sanitizer build checks)
  }

  // Decoded frames are allocated and freed by the thousand: a 1080p frame's
  // planes must come from the heap and stay there once freed, not be mapped
  // and unmapped (page faults on every frame).
  void freedFrameMemoryStaysForTheNextFrame() {
#if defined(__SANITIZE_ADDRESS__)
    QSKIP("AddressSanitizer's allocator stands in for glibc's");
#elif defined(__GLIBC__)
    keepFreedFrameMemory();
    constexpr qsizetype planes = 1920 * 1080 * 3 / 2;
    const size_t mappedBefore = mallinfo2().hblks;
    auto frame = std::make_unique<QByteArray>(planes, Qt::Uninitialized);
    QCOMPARE(mallinfo2().hblks, mappedBefore);
    frame.reset();
    QVERIFY(mallinfo2().fordblks >= size_t(planes));
#else
    QSKIP("The allocator's settings are glibc's");
#endif
  }

  // Frames handed to a slower reader on another thread keep their bytes until
  // it drops them, however many frames the producer makes meanwhile.
  void readersOnOtherThreadsSeeTheirFramesIntact() {
    constexpr size_t kSize = 64 * 1024;
    constexpr int kFrames = 300;
    FrameBufferPool pool(8);  // keeps every buffer that comes back
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<std::pair<int, std::shared_ptr<uint8_t[]>>> queue;
    bool done = false;
    int mismatches = 0;
    std::thread reader([&] {
      for (;;) {
        std::pair<int, std::shared_ptr<uint8_t[]>> item;
        {
          std::unique_lock lock(mutex);
          changed.wait(lock, [&] { return done || !queue.empty(); });
          if (queue.empty()) return;
          item = std::move(queue.front());
          queue.pop_front();
        }
        const auto value = static_cast<uint8_t>(item.first);
        std::this_thread::yield();
        for (size_t i = 0; i < kSize; i += 997)
          if (item.second[i] != value) ++mismatches;
      }
    });
    for (int frame = 0; frame < kFrames; ++frame) {
      auto buffer = pool.acquire(kSize);
      std::memset(buffer.get(), static_cast<uint8_t>(frame), kSize);
      std::lock_guard lock(mutex);
      // Like the decode task, the reader holds a few frames at most.
      if (queue.size() < 4) queue.emplace_back(frame, std::move(buffer));
      changed.notify_one();
    }
    {
      std::lock_guard lock(mutex);
      done = true;
    }
    changed.notify_one();
    reader.join();
    QCOMPARE(mismatches, 0);
    // Never more than the frames alive at once: queued, read and being filled.
    QVERIFY2(pool.allocations() <= 6, qPrintable(QString::number(pool.allocations())));
  }
};

QTEST_APPLESS_MAIN(FrameBufferPoolTest)

#include "frame_buffer_pool_test.moc"
