// The streamer of a UVC camera over Media Foundation: an asynchronous source
// reader on the camera's media source whose callback keeps the newest frame.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "core/media/camera_streamer.h"
#include "core/control/uvc_camera_control_win.h"
#include "kx_format.h"
#include "platform/media_foundation.h"

class SourceReaderCB;

class UVCCameraStreamerWin : public CameraStreamer {
 public:
  // How long StartStreaming waits for the first frame.
  static constexpr DWORD kStartWaitMs = 2500;

  // Takes its own reference to the activation object and initialises the
  // device; IsInitialized() tells whether that worked.
  UVCCameraStreamerWin(const KxDeviceInfo& deviceInfo, IMFActivate* activate);
  ~UVCCameraStreamerWin() override;

  bool IsInitialized() const { return initialized_ != 0; }

  std::shared_ptr<CameraControl> GetControl() override;
  int GetImage(uint8_t* buffer, int* size, uint16_t timeoutMs) override;
  int GetFormatList(std::vector<KxFormat>& formats) override;
  int SetFormat(KxFormat format) override;
  int StartStreaming() override;
  int StopStreaming() override;

  // The first-frame wait of StartStreaming; tests shorten it.
  void SetStartWaitMs(DWORD milliseconds);

 private:
  HRESULT InitVideoDevice(IMFActivate* activate);
  HRESULT ConfigureDecoder(IMFSourceReader* reader, DWORD streamIndex);
  int ProcessSamples(uint8_t* buffer, uint16_t timeoutMs);
  // The expected format, or the reader's current type when no format was set.
  void GiveCallbackTheFormat();
  // One read request, unless one is outstanding or its answer not yet taken.
  void RequestRead();

  int rawDataSize_ = 0;
  uint8_t streaming_ = 0;
  uint8_t initialized_ = 0;
  KxDeviceInfo deviceRecord_;
  std::shared_ptr<UVCCameraControlWin> control_;
  IMFActivate* activate_ = nullptr;
  IMFMediaSource* mediaSource_ = nullptr;
  IMFAttributes* readerAttributes_ = nullptr;
  IMFSourceReader* sourceReader_ = nullptr;
  SourceReaderCB* callback_ = nullptr;
  KxFormat format_{};
  // SetFormat was called since the streamer was made.
  bool formatGiven_ = false;
  // A stop replaced the reader since the last SetFormat: the next start
  // applies the stored format to the new reader.
  bool formatPending_ = false;
  // The reader's current type, read at each start.
  KxFormat currentFormat_{};
  // A re-activation or a read answered that the device has left.
  bool deviceGone_ = false;

  DWORD startWaitMs_ = kStartWaitMs;
  // Serialises the streamer's operations; taken before the control's mutex.
  std::mutex mutex_;
  // Operations other than GetImage hold mutex_ through an OperationLock,
  // counted while they wait for it and hold it: a GetImage lets every counted
  // one go first, so a reader that loops holds them off for one read at most.
  class OperationLock;
  std::mutex turnMutex_;
  std::condition_variable turnFree_;
  int operationsWaiting_ = 0;
};
