#include "core/media/uvc_camera_streamer_win.h"

#include <chrono>
#include <new>
#include <string>

#include "core/media/media_foundation_decoder.h"
#include "core/media/media_type_description.h"
#include "core/logging/sdk_logger.h"
#include "core/media/source_reader_cb.h"
#include "core/util/device_gone.h"
#include "kx_enums.h"

namespace {

// Types beyond this index cannot be addressed by KxFormat's 8-bit index.
constexpr DWORD kMaxListedTypes = 256;

// The operating system's message text for a code, without its line end.
std::string ErrorMessage(HRESULT hr) {
  LPSTR text = nullptr;
  DWORD length = FormatMessageA(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
      static_cast<DWORD>(hr), MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), reinterpret_cast<LPSTR>(&text), 0, nullptr);
  std::string message;
  if (length > 0 && text != nullptr) message.assign(text, length);
  if (text != nullptr) LocalFree(text);
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == ' ')) {
    message.pop_back();
  }
  if (message.empty()) message = fmt::format("Unknown error 0x{:08X}", static_cast<uint32_t>(hr));
  return message;
}

}  // namespace

class UVCCameraStreamerWin::OperationLock {
 public:
  explicit OperationLock(UVCCameraStreamerWin& streamer) : streamer_(streamer) {
    {
      std::lock_guard turn(streamer_.turnMutex_);
      ++streamer_.operationsWaiting_;
    }
    streamer_.mutex_.lock();
  }
  ~OperationLock() {
    streamer_.mutex_.unlock();
    {
      std::lock_guard turn(streamer_.turnMutex_);
      --streamer_.operationsWaiting_;
    }
    streamer_.turnFree_.notify_all();
  }
  OperationLock(const OperationLock&) = delete;
  OperationLock& operator=(const OperationLock&) = delete;

 private:
  UVCCameraStreamerWin& streamer_;
};

UVCCameraStreamerWin::UVCCameraStreamerWin(const KxDeviceInfo& deviceInfo, IMFActivate* activate)
    : CameraStreamer(deviceInfo),
      deviceRecord_(deviceInfo),
      control_(std::make_shared<UVCCameraControlWin>(deviceRecord_)),
      activate_(activate) {
  if (activate_ != nullptr) activate_->AddRef();
  HRESULT hr = activate_ != nullptr ? InitVideoDevice(activate_) : E_POINTER;
  if (FAILED(hr)) {
    KX_ERROR("Failed to initialize video device");
  } else {
    initialized_ = 1;
  }
}

UVCCameraStreamerWin::~UVCCameraStreamerWin() {
  std::lock_guard lock(mutex_);
  SafeRelease(mediaSource_);
  SafeRelease(sourceReader_);
  SafeRelease(callback_);
  SafeRelease(readerAttributes_);
  if (activate_ != nullptr) {
    // The activation object hands out its source until it is shut down; a
    // later streamer on the same device must get a fresh one.
    activate_->ShutdownObject();
    SafeRelease(activate_);
  }
  control_.reset();
}

void UVCCameraStreamerWin::SetStartWaitMs(DWORD milliseconds) {
  OperationLock lock(*this);
  startWaitMs_ = milliseconds;
}

std::shared_ptr<CameraControl> UVCCameraStreamerWin::GetControl() { return control_; }

HRESULT UVCCameraStreamerWin::InitVideoDevice(IMFActivate* activate) {
  HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  if (event == nullptr) return HRESULT_FROM_WIN32(GetLastError());

  HRESULT hr = S_OK;
  if (readerAttributes_ == nullptr) {
    hr = MFCreateAttributes(&readerAttributes_, 1);
    if (FAILED(hr)) {
      CloseHandle(event);
      return hr;
    }
  }

  SafeRelease(callback_);
  callback_ = new (std::nothrow) SourceReaderCB(event);
  if (callback_ == nullptr) {
    CloseHandle(event);
    return E_OUTOFMEMORY;
  }

  hr = readerAttributes_->SetUnknown(MF_SOURCE_READER_ASYNC_CALLBACK, callback_);
  if (FAILED(hr)) {
    KX_ERROR("SetUnknown FAILED, errMsg = {}", ErrorMessage(hr));
    return hr;
  }

  SafeRelease(mediaSource_);
  hr = activate->ActivateObject(IID_IMFMediaSource, reinterpret_cast<void**>(&mediaSource_));
  if (FAILED(hr)) {
    KX_ERROR("ActivateObject FAILED, errMsg = {}", ErrorMessage(hr));
    return hr;
  }

  hr = MFCreateSourceReaderFromMediaSource(mediaSource_, readerAttributes_, &sourceReader_);
  if (FAILED(hr)) {
    KX_ERROR("CreateSourceReaderFromMediaSource FAILED, errMsg = {}", ErrorMessage(hr));
  } else {
    control_->SetVideoSource(mediaSource_);
  }
  SafeRelease(readerAttributes_);
  return hr;
}

int UVCCameraStreamerWin::GetFormatList(std::vector<KxFormat>& formats) {
  OperationLock lock(*this);
  formats.clear();
  if (sourceReader_ == nullptr) return -1;
  for (DWORD i = 0; i < kMaxListedTypes; ++i) {
    TypeHolder type;
    HRESULT hr = sourceReader_->GetNativeMediaType(0, i, type.Out());
    if (hr == MF_E_NO_MORE_TYPES) return 0;
    if (FAILED(hr)) return hr;
    std::wstring text = GetMediaTypeDescriptions(type.Get());
    // A malformed description throws out of here; the camera turns that into -1.
    KxFormat format = ParseKyFormatInfo(text);
    format.index = static_cast<uint8_t>(i);
    formats.push_back(format);
    KX_TRACE("Descrpition: {}", ToUtf8(text));
  }
  return 0;
}

int UVCCameraStreamerWin::SetFormat(KxFormat format) {
  OperationLock lock(*this);
  const char* name = FormatName(format.format);
  if (name == nullptr) return -1;
  // A read already answered that the device left: nothing set would reach it.
  if (deviceGone_) return -1;
  // No frame asked for, made or held in the old type may pass as one of the new.
  if (callback_ != nullptr) {
    HRESULT hr = callback_->DiscardReads(sourceReader_, false, SourceReaderCB::kFlushWaitMs);
    if (FAILED(hr)) {
      KX_ERROR("Reads of the previous format not discarded, errMsg = {}", ErrorMessage(hr));
      return -1;
    }
  }
  KX_DEBUG("ConfigureDecoder: format: {}", name);
  // A refused format leaves the reader's type as it was: the format in force,
  // and the one a resume after a stop applies, stays the last one set.
  const KxFormat previous = format_;
  format_ = format;
  if (ConfigureDecoder(sourceReader_, 0) != S_OK) {
    format_ = previous;
    return -1;
  }
  formatGiven_ = true;
  formatPending_ = false;
  return 0;
}

HRESULT UVCCameraStreamerWin::ConfigureDecoder(IMFSourceReader* reader, DWORD streamIndex) {
  if (reader == nullptr) return E_POINTER;
  KX_TRACE("GetNativeMediaType MediaType: {}", format_.index);
  bool sizeMismatch = false;
  const HRESULT hr = ::ConfigureDecoder(reader, streamIndex, format_, sizeMismatch);
  if (sizeMismatch) KX_ERROR("SetFrameSize Fail!");
  return hr;
}

void UVCCameraStreamerWin::GiveCallbackTheFormat() {
  // No format was set: the caller streams the reader's current type and
  // sizes its buffer by it.
  callback_->SetExpectedFormat(format_.width == 0 || format_.height == 0 ? currentFormat_ : format_);
}

void UVCCameraStreamerWin::RequestRead() {
  if (sourceReader_ == nullptr || !callback_->BeginRequest()) return;
  if (FAILED(sourceReader_->ReadSample(MF_SOURCE_READER_ANY_STREAM, 0, nullptr, nullptr, nullptr, nullptr))) {
    callback_->RequestNotMade();
  }
}

int UVCCameraStreamerWin::StartStreaming() {
  OperationLock lock(*this);
  // A stop whose re-activation failed left no reader: nothing could be read.
  if (sourceReader_ == nullptr) {
    KX_ERROR("No source reader, streaming not started");
    return -1;
  }
  if (deviceGone_) {
    KX_ERROR("Device gone, streaming not started");
    return -1;
  }
  // The reader a stop made streams the camera's first type: a resumed stream
  // must be of the format the caller set and sizes its buffer by.
  if (formatPending_) {
    if (ConfigureDecoder(sourceReader_, 0) != S_OK) {
      KX_ERROR("The format set cannot be applied, streaming not started");
      return -1;
    }
    formatPending_ = false;
  }
  streaming_ = 1;
  currentFormat_ = CurrentFormat(sourceReader_, 0);
  GiveCallbackTheFormat();
  // A request of a timed-out read still unanswered, or answered late, serves
  // as the start's own: a second one would leave every later frame one read late.
  RequestRead();
  // The frame that ends this wait is only waited for, never handed out; a
  // read still unanswered after it is the one the next GetImage waits for.
  callback_->WaitForFirstSample(startWaitMs_);
  return 0;
}

int UVCCameraStreamerWin::GetImage(uint8_t* buffer, int* size, uint16_t timeoutMs) {
  int ret = -1;
  {
    // Another thread's stop, format change or start goes first; waiting for
    // them counts against this read's time-out.
    std::unique_lock turn(turnMutex_);
    if (!turnFree_.wait_for(turn, std::chrono::milliseconds(timeoutMs), [this] { return operationsWaiting_ == 0; })) {
      KX_DEBUG("GetImage FAILED, ret = {}", ret);
      return ret;
    }
  }
  std::lock_guard lock(mutex_);
  ret = ProcessSamples(buffer, timeoutMs);
  if (ret != 0) {
    KX_DEBUG("GetImage FAILED, ret = {}", ret);
    return ret;
  }
  KX_TRACE("Raw data size: {}", rawDataSize_);
  if (size != nullptr) *size = rawDataSize_;
  return 0;
}

int UVCCameraStreamerWin::ProcessSamples(uint8_t* buffer, uint16_t timeoutMs) {
  // Nothing will ever come from a device that left: no time-out to wait.
  if (deviceGone_) return KX_CAPTURE_DEVICE_INVALID;
  if (callback_ == nullptr) return -1;
  GiveCallbackTheFormat();
  // Not streaming, nothing is asked for: the wait below then only times out.
  if (streaming_ == 1) RequestRead();
  BOOL endOfStream = FALSE;
  HRESULT hr = callback_->WaitForSample(timeoutMs, &endOfStream);
  if (FAILED(hr) || endOfStream) {
    KX_TRACE("Wait Sample Image Timeout {} ms", timeoutMs);
    // A request left unanswered is waited for by the next call, not asked again.
    const int result = callback_->GetResultStatus();
    if (result == KX_CAPTURE_DEVICE_INVALID) {
      // Remembered as a stop's re-activation would: nothing will reach the device again.
      deviceGone_ = true;
      control_->NoteResult(MF_E_VIDEO_RECORDING_DEVICE_INVALIDATED);
    }
    return result;
  }
  int length = 0;
  if (callback_->CopyFrame(buffer, &length) != 0) return -1;
  rawDataSize_ = length;
  return 0;
}

int UVCCameraStreamerWin::StopStreaming() {
  OperationLock lock(*this);
  if (activate_ == nullptr) return -1;
  // No UVC or extension-unit request may run while the source is replaced.
  std::lock_guard controlLock(control_->GetMutex());
  streaming_ = 0;
  HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  if (event == nullptr) return HRESULT_FROM_WIN32(GetLastError());
  if (callback_ != nullptr) {
    callback_->SetEventHandle(event);
  } else {
    CloseHandle(event);
  }

  if (sourceReader_ != nullptr) {
    HRESULT hr = sourceReader_->Flush(MF_SOURCE_READER_ALL_STREAMS);
    if (FAILED(hr)) {
      if (callback_ != nullptr) callback_->SetEventHandle(nullptr);
      KX_ERROR("Flush VideoReader Fail!, errMsg = {}", ErrorMessage(hr));
      return hr;
    }
  }

  SafeRelease(mediaSource_);
  SafeRelease(sourceReader_);
  SafeRelease(callback_);
  activate_->ShutdownObject();
  HRESULT hr = InitVideoDevice(activate_);
  deviceGone_ = IsDeviceGone(hr);
  // The new reader starts with the camera's first type.
  formatPending_ = formatGiven_;
  if (FAILED(hr)) {
    // The control keeps the old source, now shut down: it must know why.
    control_->NoteResult(hr);
    KX_ERROR("UVCCameraStreamerWin StopStreaming FAILED(hr), Reinitialize VideoDevice");
    return -1;
  }
  return 0;
}
