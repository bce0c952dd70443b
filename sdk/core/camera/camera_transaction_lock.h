// The transaction lock of one physical camera. Every object of the camera in
// this process, of either interface, takes the same lock, so that no request
// of one comes between the SET and GET (or the sequence) of another.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

// The lock, and the mark of a sensor update running on the camera. An update
// does not hold the lock for its whole length: it takes it per transaction
// like anyone else, and the mark keeps every other thread's requests (and
// the update's own progress function's) off the camera until it ends, so
// that they answer at once instead of waiting for the whole update.
class CameraTransaction {
 public:
  std::recursive_mutex& Mutex() { return mutex_; }

  // Whether a request of the calling thread must keep off the camera now: a
  // sensor update runs, and this thread is not inside the update's own steps.
  bool Refuses();

  // Marks the camera as updated by the calling thread; false when an update
  // runs already (on any thread).
  bool BeginUpdate();
  void EndUpdate();
  // Around the caller's progress function: the update's thread leaves its
  // steps, so that what the function calls on the camera is refused too.
  void LeaveUpdateSteps();
  void ReturnToUpdateSteps();

 private:
  std::recursive_mutex mutex_;
  // Guarded by mutex_.
  bool updating_ = false;
  bool inSteps_ = false;
  std::thread::id updater_;
};

// The camera's transaction at this symbolic link, made on first use and kept
// while any object holds it. Links are compared without regard to case, as
// the platform treats them. An empty link gets one of its own.
std::shared_ptr<CameraTransaction> CameraTransactionLock(const std::string& devicePath);

// A sensor update on the calling thread, from construction to destruction.
// Began() is false when another update runs already: nothing is marked then.
class SensorUpdateMark {
 public:
  explicit SensorUpdateMark(CameraTransaction& transaction) : transaction_(transaction) {
    began_ = transaction_.BeginUpdate();
  }
  ~SensorUpdateMark() {
    if (began_) transaction_.EndUpdate();
  }
  SensorUpdateMark(const SensorUpdateMark&) = delete;
  SensorUpdateMark& operator=(const SensorUpdateMark&) = delete;

  bool Began() const { return began_; }

  // The caller's progress function as the update calls it: with no lock
  // held and outside the update's steps (empty stays empty).
  std::function<void(int)> Progress(std::function<void(int)> progress) {
    if (!progress) return {};
    return [&transaction = transaction_, progress = std::move(progress)](int percent) {
      transaction.LeaveUpdateSteps();
      struct Back {
        CameraTransaction& transaction;
        ~Back() { transaction.ReturnToUpdateSteps(); }
      } back{transaction};
      progress(percent);
    };
  }

 private:
  CameraTransaction& transaction_;
  bool began_ = false;
};
