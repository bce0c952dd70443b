/*
 * KyveroCam lists the video capture sources through Media Foundation, opens one of them by index
 * as an asynchronous source reader, and sends vendor requests through a control object chosen by
 * the camera's product id. GetVideoDevices fills names_, hardwareIds_ and links_, keyed by index,
 * and Open lists again before it picks a device, so an index always refers to the latest listing.
 * Open releases the previous device, builds the control object, creates the callback and reader in
 * InitVideoDevice, applies the stored format again, reads the USB speed and the firmware version,
 * and only then sets opened_. The capture, property and extension-unit members return -1 until
 * opened_ is set. Frame reads go through ProcessSamples, which keeps readPending_ across timeouts,
 * and SetCaptureFormat discards such a pending read before it switches the type.
 */
#include "kyvero_cam.h"

#include <array>
#include <cstdio>
#include <cwchar>
#include <cwctype>
#include <exception>
#include <new>

#include "core/control/extension_unit_command.h"
#include "core/camera/camera_transaction_lock.h"
#include "core/control/uvc_property_map.h"
#include "core/discovery/usb_view.h"
#include "core/logging/ky_logger.h"
#include "core/media/media_foundation_decoder.h"
#include "core/media/media_type_description.h"
#include "core/media/source_reader_cb.h"
#include "legacy/paxi_cam_ctrl.h"
#include "legacy/paxs_cam_ctrl.h"
#include "platform/com.h"
#include "platform/dshow_controls.h"
#include "platform/media_foundation.h"
#include "platform/wide_text.h"

namespace {

// Types beyond this index cannot be addressed by the format's 8-bit index.
constexpr DWORD kMaxListedTypes = 256;
// The id is cut from the symbolic link, and ParseIds reads the VID hex at offset 4 and the PID hex
// at offset 13 of it: "vid_" fills 0-3, the VID 4-7, "&pid_" 8-12 and the PID 13-16.
constexpr size_t kHardwareIdLength = 17;  // "vid_xxxx&pid_xxxx"
// Property values at or above this go to IAMCameraControl and those below it go to IAMVideoProcAmp
// (see WithControlInterface).
constexpr int kFirstCameraControl = 10;

// Copies a wide text with its terminator into the caller's buffer.
void CopyText(const std::wstring& text, wchar_t* buffer) {
  // No length is passed, so the caller's buffer must hold size() + 1 wide characters, the
  // terminator included.
  std::wmemcpy(buffer, text.c_str(), text.size() + 1);
}

// Reads four hex digits at offset and returns false only when the text is too short. For
// "vid_1a2b&pid_3c4d", offset 4 gives 0x1A2B and offset 13 gives 0x3C4D. If no digit parses,
// std::stoul throws std::invalid_argument, so callers wrap it in try.
bool ParseHex(const std::wstring& text, size_t offset, uint16_t& value) {
  if (text.size() < offset + 4) return false;
  value = static_cast<uint16_t>(std::stoul(text.substr(offset, 4), nullptr, 16));
  return true;
}

// Runs `call` on the platform interface a UVC control belongs to and
// releases it: IAMCameraControl for the camera controls, IAMVideoProcAmp for
// the others. -1 when the source does not offer it.
template <typename Call>
int WithControlInterface(IMFMediaSource* source, int property, Call call) {
  // interfaceType carries only the pointer type to query into. The result is -1 when there is no
  // source or the query fails, and otherwise the call's HRESULT, read after the interface is
  // released.
  const auto run = [&](REFIID iid, auto* interfaceType) -> int {
    decltype(interfaceType) control = nullptr;
    if (source == nullptr || FAILED(source->QueryInterface(iid, reinterpret_cast<void**>(&control)))) return -1;
    const HRESULT hr = call(control);
    control->Release();
    return hr;
  };
  // Example: a property of 12 is asked of IAMCameraControl and one of 3 of IAMVideoProcAmp.
  if (property >= kFirstCameraControl) return run(IID_IAMCameraControl, static_cast<IAMCameraControl*>(nullptr));
  return run(IID_IAMVideoProcAmp, static_cast<IAMVideoProcAmp*>(nullptr));
}

}  // namespace

// Both constructors list the devices at once, so the name and id queries work before any Open.
KyveroCam::KyveroCam() { GetVideoDevices(); }

// The index given here only picks the hardware id that GetDeviceHardwareID reports before an Open,
// and Open replaces it with its own argument.
KyveroCam::KyveroCam(unsigned char deviceIndex) : deviceIndex_(deviceIndex) { GetVideoDevices(); }

// ReleaseDevice runs first because it clears the control object's media source. The control
// object, the attributes and every activation with their array are freed after it.
KyveroCam::~KyveroCam() {
  ReleaseDevice();
  SafeRelease(attributes_);
  delete control_;
  control_ = nullptr;
  for (uint32_t i = 0; i < activationCount_; ++i) SafeRelease(activations_[i]);
  CoTaskMemFree(activations_);
}

// Clears opened_ before anything is released, so the guarded members return -1 from here on. The
// callback goes before the reader. The control object and the listing are kept for the next Open.
void KyveroCam::ReleaseDevice() {
  opened_ = false;
  SafeRelease(callback_);
  if (control_ != nullptr) control_->SetMediaSource(nullptr);
  SafeRelease(reader_);
}

// Each call drops the previous activations and attributes and lists again. On a failure before the
// enumeration the maps stay empty, and the returned HRESULT is that of the step that failed or of
// the enumeration.
int KyveroCam::GetVideoDevices() {
  SafeRelease(attributes_);
  for (uint32_t i = 0; i < activationCount_; ++i) SafeRelease(activations_[i]);
  CoTaskMemFree(activations_);
  activations_ = nullptr;
  activationCount_ = 0;

  // Runs on every listing, including the one in each Open, and the results of both calls are not
  // used.
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  MFStartup(MF_VERSION, MFSTARTUP_FULL);

  names_.clear();
  hardwareIds_.clear();
  links_.clear();
  HRESULT hr = MFCreateAttributes(&attributes_, 1);
  if (FAILED(hr)) return hr;
  hr = attributes_->SetGUID(MF_DEVSOURCE_ATTRIBUTE_SOURCE_TYPE, MF_DEVSOURCE_ATTRIBUTE_SOURCE_TYPE_VIDCAP_GUID);
  if (FAILED(hr)) return hr;
  UINT32 count = 0;
  hr = MFEnumDeviceSources(attributes_, &activations_, &count);
  // When the enumeration fails the count stays 0, so the loop below adds nothing.
  activationCount_ = SUCCEEDED(hr) ? count : 0;
  try {
    for (uint32_t i = 0; i < activationCount_; ++i) {
      // Reads one string attribute of this activation and frees the COM copy. It is empty when the
      // attribute is missing.
      const auto text = [&](REFGUID key) {
        WCHAR* value = nullptr;
        UINT32 length = 0;
        std::wstring out;
        if (SUCCEEDED(activations_[i]->GetAllocatedString(key, &value, &length)) && value != nullptr) {
          out.assign(value, length);
          CoTaskMemFree(value);
        }
        return out;
      };
      const int index = static_cast<int>(i);
      const std::wstring name = text(MF_DEVSOURCE_ATTRIBUTE_FRIENDLY_NAME);
      const std::wstring link = text(MF_DEVSOURCE_ATTRIBUTE_SOURCE_TYPE_VIDCAP_SYMBOLIC_LINK);
      // A link shorter than 3 characters, or one without "usb", keeps its name but gets an empty
      // id and link, and is never looked up by USB later.
      const size_t usb = link.size() >= 3 ? link.find(L"usb") : std::wstring::npos;
      names_[index] = name;
      if (usb == std::wstring::npos) {
        hardwareIds_[index].clear();
        links_[index].clear();
      } else {
        hardwareIds_[index] = link.size() > usb + 4 ? link.substr(usb + 4, kHardwareIdLength) : std::wstring();
        links_[index] = link;
      }
    }
  } catch (const std::exception& e) {
    // An exception stops the loop: the devices listed up to then stay in the maps, and hr is still
    // returned.
    KY_ERROR("exception %s", e.what());
  }
  return hr;
}

// vid_ and pid_ change only when both parts parse. A short id or one that std::stoul rejects
// leaves them as they were and returns false.
bool KyveroCam::ParseIds(const std::wstring& hardwareId) {
  try {
    uint16_t vid = 0;
    uint16_t pid = 0;
    if (!ParseHex(hardwareId, 4, vid) || !ParseHex(hardwareId, 13, pid)) {
      KY_ERROR("%s", "hardware id too short for VID and PID");
      return false;
    }
    vid_ = vid;
    pid_ = pid;
    return true;
  } catch (const std::exception& e) {
    KY_ERROR("%s", e.what());
    return false;
  }
}

int KyveroCam::Open(int deviceIndex) {
  // The index counts in the list as it is now: a camera unplugged since the
  // last listing must not be opened under another's name. A bad index
  // changes nothing: the open camera stays open.
  GetVideoDevices();
  // Both bounds are checked because the maps can hold fewer entries than activationCount_ when the
  // listing loop threw.
  if (deviceIndex < 0 || deviceIndex >= static_cast<int>(names_.size()) ||
      deviceIndex >= static_cast<int>(activationCount_)) {
    return -1;
  }
  // A sensor update running on that camera (through any object) is not
  // disturbed: a new source and reader on it, and the reads below, would
  // meet the update. Nothing changes, as for a bad index.
  if (CameraTransactionLock(platform::NarrowFromWide(links_[deviceIndex]))->Refuses()) {
    KY_ERROR("Refused: a sensor update is running on this camera");
    return -1;
  }
  // Whatever a previous Open held goes before the new device is set up, so
  // that a failure below leaves nothing of the previous device behind.
  ReleaseDevice();
  // The ids are cleared before parsing, so a camera without a hardware id opens with VID and PID
  // 0, and the speed lookup below is skipped for it.
  usbSpeed_ = static_cast<_USB_DEVICE_SPEED>(0);
  deviceIndex_ = static_cast<uint8_t>(deviceIndex);
  deviceName_ = names_[deviceIndex];
  hardwareId_ = hardwareIds_[deviceIndex];
  deviceChosen_ = true;
  vid_ = 0;
  pid_ = 0;
  // On this return the previous device is already released and the new name and id are recorded,
  // while control_ is still the object built for the previous camera.
  if (!hardwareId_.empty() && !ParseIds(hardwareId_)) return -1;

  delete control_;
  // The product id alone picks the control class and the bus addresses it is built with. The lock
  // below is made from the same link as the check above.
  if (IsPaxsProductId(pid_)) {
    control_ = new PaxsCamCtrl(PaxsCamCtrl::kMcuAddress, PaxsCamCtrl::kMcuAddress);
    KY_DEBUG("Camera is PAXS series");
  } else {
    control_ = new PaxiCamCtrl(PaxiCamCtrl::kIspAddress, PaxiCamCtrl::kEepromAddress);
    KY_DEBUG("Camera is PAXI series");
  }
  control_->SetTransactionLock(CameraTransactionLock(platform::NarrowFromWide(links_[deviceIndex])));

  // Releases the callback or reader that InitVideoDevice may have created before it failed.
  // control_ stays, with no media source.
  if (InitVideoDevice() < 0) {
    ReleaseDevice();
    return -1;
  }
  // The new reader streams the camera's first type, while reads expect the
  // format stored: it is applied again, or none is kept when this camera
  // does not offer it.
  if (FormatName(format_.format) != nullptr && ConfigureDecoder(reader_, 0) != S_OK) {
    KY_ERROR("The format set before is not offered, none is set");
    format_ = KyFormat{};
  }
  // Both ids must be non-zero for the USB tree to be searched, otherwise the speed stays 0.
  if (vid_ != 0 && pid_ != 0) {
    USBView view;
    view.VID = vid_;
    view.PID = pid_;
    // The port of this device, not the last one of its model: twins may sit on ports of different speeds.
    if (auto link = links_.find(deviceIndex); link != links_.end())
      view.SelectDeviceByLink(vid_, pid_, ToUtf8(link->second));
    view.EnumerateHostControllers();
    // The speed is kept only when the view found a speed text for the device.
    if (!view.speedText.empty()) usbSpeed_ = static_cast<_USB_DEVICE_SPEED>(view.speed);
  }
  // The tunnel's buffer size follows the controller's firmware; the flip
  // mode below is the first tunnel request on a PAXS module.
  std::array<uint8_t, XU_FIRMWARE_VERSION_LENGTH> version{};
  // The small-buffer flag is 1 when the first version byte exceeds 23 or the second exceeds 11.
  // Bytes 24.0 give 1, 23.11 give 0 and 23.12 give 1. A failed read leaves the flag as it was.
  if (control_->ExtensionUnitGet(XU_FIRMWARE_VERSION, version.data(), XU_FIRMWARE_VERSION_LENGTH) == S_OK) {
    control_->SetSmallBufferFlag((version[0] > 23 || version[1] > 11) ? 1 : 0);
  }
  // flip starts at 0, so flipMode_ is 0 whenever GetFlipMode leaves it untouched.
  int flip = 0;
  control_->GetFlipMode(&flip);
  flipMode_ = static_cast<uint32_t>(flip);
  // The new reader has no read in flight, so ProcessSamples must issue one.
  readPending_ = 0;
  opened_ = true;
  KY_DEBUG("Open Camera %d", deviceIndex);
  return 0;
}

// Needs deviceIndex_ below activationCount_ and a control object, both set by Open. The auto-reset
// event is handed to the callback, which is stored on the attributes used for the listing. On a
// later failure Open releases the callback.
int KyveroCam::InitVideoDevice() {
  if (deviceIndex_ >= activationCount_ || control_ == nullptr) return -1;
  HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  if (event == nullptr) return HRESULT_FROM_WIN32(GetLastError());
  SafeRelease(callback_);
  HRESULT hr = S_OK;
  if (attributes_ == nullptr) {
    hr = MFCreateAttributes(&attributes_, 1);
    if (FAILED(hr)) {
      CloseHandle(event);
      return hr;
    }
  }
  // nothrow new, so an allocation failure is reported as E_OUTOFMEMORY after the event is closed,
  // not thrown.
  callback_ = new (std::nothrow) SourceReaderCB(event);
  if (callback_ == nullptr) {
    CloseHandle(event);
    return E_OUTOFMEMORY;
  }
  hr = attributes_->SetUnknown(MF_SOURCE_READER_ASYNC_CALLBACK, callback_);
  if (FAILED(hr)) return hr;

  IMFMediaSource* source = nullptr;
  try {
    hr = activations_[deviceIndex_]->ActivateObject(IID_IMFMediaSource, reinterpret_cast<void**>(&source));
  } catch (...) {
    KY_ERROR("ActivateObject Error!");
    return -1;
  }
  if (FAILED(hr)) {
    PrintPlatformStepFailure("KyveroCam::InitVideoDevice", "Activating video device", hr);
    return hr;
  }
  // The control object gets the source before the reader is made from it. The Release below drops
  // only this function's reference.
  control_->SetMediaSource(source);
  hr = MFCreateSourceReaderFromMediaSource(source, attributes_, &reader_);
  source->Release();
  if (FAILED(hr)) PrintPlatformStepFailure("KyveroCam::InitVideoDevice", "Creating video source reader", hr);
  return hr;
}

// The listing and the control object survive, so Open may be called again on the same object.
int KyveroCam::Close() {
  ReleaseDevice();
  return 0;
}

// The listing is refreshed first, and names come in index order, so position i is the index Open
// expects.
int KyveroCam::GetVideoDeviceList(std::vector<std::wstring>& names) {
  names.clear();
  GetVideoDevices();
  for (int i = 0; i < static_cast<int>(names_.size()); ++i) names.push_back(names_[i]);
  return 0;
}

// For each USB device the serial is looked up with that device's own VID and PID and the link's
// third '#' segment in upper case. Non-USB entries keep an empty serial. An exception returns -1,
// with the entries made so far left in devices.
int KyveroCam::GetVideoDeviceListWithLocation(std::vector<DeviceListData>& devices) {
  devices.clear();
  GetVideoDevices();
  try {
    for (int i = 0; i < static_cast<int>(names_.size()); ++i) {
      DeviceListData entry{names_[i], links_[i], {}};
      if (!entry.symbolicLink.empty()) {
        // This device's ids, not the opened one's.
        USBView view;
        const std::wstring& id = hardwareIds_[i];
        // A short id gives VID and PID 0, while a non-hex one throws into the catch below.
        if (!ParseHex(id, 4, view.VID) || !ParseHex(id, 13, view.PID)) view.VID = view.PID = 0;
        const size_t second = entry.symbolicLink.find(L'#', entry.symbolicLink.find(L'#') + 1);
        std::wstring part;
        if (second != std::wstring::npos) {
          const size_t third = entry.symbolicLink.find(L'#', second + 1);
          part = entry.symbolicLink.substr(second + 1, third == std::wstring::npos ? std::wstring::npos
                                                                                  : third - second - 1);
        }
        for (wchar_t& c : part) c = static_cast<wchar_t>(std::towupper(c));
        view.GetUSBDeviceSerialNumberW(view.VID, view.PID, part);
        entry.serialNumber = view.serial;
        KY_TRACE("Device: %s - %s - %s", ToUtf8(entry.friendlyName).c_str(), ToUtf8(entry.symbolicLink).c_str(),
                 entry.serialNumber.c_str());
      }
      devices.push_back(std::move(entry));
    }
  } catch (const std::exception& e) {
    std::printf("%s\n", e.what());
    KY_ERROR("Exception: %s", e.what());
    return -1;
  }
  return 0;
}

// deviceName_ is set only by Open, so this returns -1 until a device has been opened or when its
// friendly name is empty.
int KyveroCam::GetKyveroCamDeviceName(wchar_t* name) {
  if (name == nullptr || deviceName_.empty()) return -1;
  CopyText(deviceName_, name);
  return 0;
}

// Before any Open, the id listed at the constructor's index is reported, or an empty text when
// that index is not in the listing.
int KyveroCam::GetDeviceHardwareID(wchar_t* hardwareId) {
  if (hardwareId == nullptr) return -1;
  // The opened device's own: a later listing may hold another camera at its index.
  if (deviceChosen_) {
    CopyText(hardwareId_, hardwareId);
    return 0;
  }
  const auto found = hardwareIds_.find(deviceIndex_);
  CopyText(found != hardwareIds_.end() ? found->second : std::wstring(), hardwareId);
  return 0;
}

// Stays 0 until an Open finds the device's speed.
void KyveroCam::GetDeviceSpeed(_USB_DEVICE_SPEED& speed) { speed = usbSpeed_; }

int KyveroCam::GetCaptureFormatList(std::vector<KyFormat>& formats) {
  formats.clear();
  if (!opened_) return -1;
  try {
    // A walk that ended early (a camera removed meanwhile) lists a cut list.
    return EnumerateTypesForStream(0, formats) == 0 ? 0 : -1;
  } catch (const std::exception& e) {
    KY_ERROR("exception %s", e.what());
    return -1;
  }
}

// Each format's index is the native type index i, which ConfigureDecoder uses to select that type
// again. MF_E_NO_MORE_TYPES ends the walk with 0, and any other failure returns its HRESULT with
// the formats found so far.
int KyveroCam::EnumerateTypesForStream(DWORD streamIndex, std::vector<KyFormat>& formats) {
  formats.clear();
  if (reader_ == nullptr) return -1;
  for (DWORD i = 0; i < kMaxListedTypes; ++i) {
    TypeHolder type;
    HRESULT hr = reader_->GetNativeMediaType(streamIndex, i, type.Out());
    if (hr == MF_E_NO_MORE_TYPES) return 0;
    if (FAILED(hr)) return hr;
    const std::wstring text = GetMediaTypeDescriptions(type.Get());
    const KxFormat parsed = ParseKyFormatInfo(text);
    formats.push_back(KyFormat{static_cast<uint8_t>(i), parsed.width, parsed.height, parsed.framerate,
                               static_cast<int32_t>(parsed.format)});
    KY_TRACE("Descrpition: %s", ToUtf8(text).c_str());
  }
  return 0;
}

std::wstring KyveroCam::GetMediaTypeDescriptions(IMFMediaType* mediaType) {
  return ::GetMediaTypeDescriptions(mediaType);
}

// Order matters here: the format is validated, the device checked, pending reads discarded, and
// only then is format_ replaced, because ConfigureDecoder reads format_ and not an argument.
int KyveroCam::SetCaptureFormat(KyFormat format) {
  // A refused format is not kept: reads, and the next Open, go on with the
  // format in force before.
  const char* name = FormatName(format.format);
  if (name == nullptr || !opened_) return -1;
  // A read already answered that the device left: nothing set would reach it.
  if (control_->DeviceGone()) return -1;
  // No frame asked for, made or held in the old type may pass as one of the new.
  if (callback_ != nullptr) {
    const HRESULT hr = callback_->DiscardReads(reader_, readPending_ != 0, SourceReaderCB::kFlushWaitMs);
    // A flush that failed cancelled nothing: its read is still to be waited for.
    if (SUCCEEDED(hr) || hr == HRESULT_FROM_WIN32(ERROR_TIMEOUT)) readPending_ = 0;
    if (FAILED(hr)) {
      KY_ERROR("Reads of the previous format not discarded: 0x%X", static_cast<unsigned>(hr));
      return -1;
    }
  }
  KY_DEBUG("ConfigureDecoder: format: %s", name);
  // The previous format is restored when the reader refuses the new one, so format_ always holds
  // the last type that was applied.
  const KyFormat previous = format_;
  format_ = format;
  if (ConfigureDecoder(reader_, 0) != S_OK) {
    format_ = previous;
    return -1;
  }
  return 0;
}

// Builds its KxFormat from format_, so callers must set format_ first. A size mismatch is only
// logged, and hr alone decides the result.
HRESULT KyveroCam::ConfigureDecoder(IMFSourceReader* reader, DWORD streamIndex) {
  if (reader == nullptr) return E_POINTER;
  KY_TRACE("GetNativeMediaType MediaType: %d", format_.index);
  const KxFormat format{format_.index, format_.width, format_.height, format_.framerate,
                        static_cast<KX_IMAGE_FORMAT>(format_.format)};
  bool sizeMismatch = false;
  const HRESULT hr = ::ConfigureDecoder(reader, streamIndex, format, sizeMismatch);
  if (sizeMismatch) KY_ERROR("SetFrameSize Fail!");
  return hr;
}

// buffer must hold a whole frame of the expected format. size receives the length of this frame
// only on success.
int KyveroCam::GetRawImageCapture(uint8_t* buffer, int* size, uint16_t timeoutMs) {
  if (!opened_ || buffer == nullptr) return -1;
  int result = ProcessSamples(reader_, buffer, timeoutMs);
  if (result != 0) return result;
  KY_TRACE("Raw data size: %d", frameSize_);
  if (size != nullptr) *size = frameSize_;
  return 0;
}

// At most one ReadSample is outstanding. A timeout or end of stream marks it pending and returns
// the callback's status, and the next call waits on that same read instead of issuing another.
int KyveroCam::ProcessSamples(IMFSourceReader* reader, uint8_t* buffer, uint16_t timeoutMs) {
  if (reader == nullptr || callback_ == nullptr) return -1;
  // The copy is bounded by the set format, or by the reader's own type when none is set.
  KxFormat expected{format_.index, format_.width, format_.height, format_.framerate,
                    static_cast<KX_IMAGE_FORMAT>(format_.format)};
  // With no format set, for example width 0, the copy is bounded by the reader's current type on
  // stream 0.
  if (expected.width == 0 || expected.height == 0) expected = CurrentFormat(reader, 0);
  callback_->SetExpectedFormat(expected);
  HRESULT hr = S_OK;
  if (readPending_ == 0) {
    hr = reader->ReadSample(MF_SOURCE_READER_FIRST_VIDEO_STREAM, 0, nullptr, nullptr, nullptr, nullptr);
    if (FAILED(hr)) {
      std::printf("ReadSample Fail!\n");
      KY_ERROR("ReadSample Fail!");
      return hr;
    }
  }
  try {
    BOOL endOfStream = FALSE;
    hr = callback_->WaitForSample(timeoutMs, &endOfStream);
    if (FAILED(hr) || endOfStream) {
      KY_TRACE("Wait Sample Image Timeout %d ms", timeoutMs);
      readPending_ = 1;
      // The status comes from the callback and not from hr. For -3 the control object is told that
      // the device was invalidated.
      const int result = callback_->GetResultStatus();
      // Remembered, so that a format set after it is not reported as set.
      if (result == -3) control_->NoteResult(MF_E_VIDEO_RECORDING_DEVICE_INVALIDATED);
      return result;
    }
    readPending_ = 0;
    int length = 0;
    // readPending_ is already 0 here, so a failed copy still issues a fresh read on the next call.
    if (callback_->CopyFrame(buffer, &length) != 0) return -1;
    frameSize_ = length;
    return 0;
  } catch (const std::exception& e) {
    std::printf("pSample Get Buffer... FAIL\n%s", e.what());
    KY_ERROR("Get Buffer... FAIL.\n%s", e.what());
    if (hr < 0) KY_ERROR("ProcessSamples FAILED, hr = 0x%x", static_cast<unsigned>(hr));
    return hr;
  }
}

// Returns -1 when the source lacks the interface and otherwise the GetRange HRESULT.
int KyveroCam::GetPropertyRange(CAPTURE_PROPETIES property, long& minimum, long& maximum, long& step,
                                long& defaultValue, long& capsFlags) {
  if (!opened_) return -1;
  const long id = MapUVCPropertyId(property);
  const int result = WithControlInterface(control_->MediaSource(), property, [&](auto* control) {
    return control->GetRange(id, &minimum, &maximum, &step, &defaultValue, &capsFlags);
  });
  // Bit 0 is the automatic flag of the DirectShow control interfaces: flags 3 become 1 and flags 2
  // become 0. The mask applies even when GetRange returned a failure code.
  if (result != -1) capsFlags &= 1;  // only whether automatic mode is offered
  return result;
}

// value stays 0 and autoFlag stays -1 unless Get succeeded, after which autoFlag is 1 for
// automatic and 0 for manual.
int KyveroCam::GetPropertyValue(CAPTURE_PROPETIES property, long& value, int& autoFlag) {
  if (!opened_) return -1;
  value = 0;
  autoFlag = -1;
  const long id = MapUVCPropertyId(property);
  long current = 0;
  long flags = 0;
  const int result = WithControlInterface(control_->MediaSource(), property,
                                          [&](auto* control) { return control->Get(id, &current, &flags); });
  if (result != -1 && SUCCEEDED(result)) {
    value = current;
    autoFlag = static_cast<int>(flags & 1);
  }
  return result;
}

int KyveroCam::SetPropertyValue(CAPTURE_PROPETIES property, long value, int autoFlag) {
  if (!opened_) return -1;
  const long id = MapUVCPropertyId(property);
  // 1 and 2 are the DirectShow automatic and manual flags, and value is passed in both modes.
  const long flags = autoFlag != 0 ? 1 : 2;  // automatic : manual
  return WithControlInterface(control_->MediaSource(), property,
                              [&](auto* control) { return control->Set(id, value, flags); });
}

int KyveroCam::GetUSBFirmwareVersion(char* version) {
  std::array<uint8_t, XU_FIRMWARE_VERSION_LENGTH> bytes{};
  if (version == nullptr || GetUSBFirmwareVersion(bytes.data()) != 0) return -1;
  std::snprintf(version, 16, "%02d.%02d.%02d.%02d", bytes[0], bytes[1], bytes[2], bytes[3]);
  return 0;
}

// Fills all XU_FIRMWARE_VERSION_LENGTH bytes of version. Each successful read recomputes the
// small-buffer flag by the same rule as Open.
int KyveroCam::GetUSBFirmwareVersion(uint8_t* version) {
  if (!opened_ || version == nullptr) return -1;
  if (control_->RefusedDuringSensorUpdate("KyveroCam::GetUSBFirmwareVersion", __LINE__)) return -1;
  std::array<uint8_t, XU_FIRMWARE_VERSION_LENGTH> bytes{};
  if (control_->ExtensionUnitGet(XU_FIRMWARE_VERSION, bytes.data(), XU_FIRMWARE_VERSION_LENGTH) != S_OK) {
    KY_ERROR("Get USB Version Fail!");
    return -1;
  }
  control_->SetSmallBufferFlag((bytes[0] > 23 || bytes[1] > 11) ? 1 : 0);
  std::copy(bytes.begin(), bytes.end(), version);
  KY_TRACE("Get USB Version SUCCESS! version=%02d.%02d.%02d.%02d", bytes[0], bytes[1], bytes[2], bytes[3]);
  return 0;
}

// uid must hold XU_SENSOR_UNIQUE_ID_LENGTH bytes, and they are copied only after the request
// succeeded.
int KyveroCam::GetSensorUID(uint8_t* uid) {
  if (!opened_ || uid == nullptr) return -1;
  if (control_->RefusedDuringSensorUpdate("KyveroCam::GetSensorUID", __LINE__)) return -1;
  std::array<uint8_t, XU_SENSOR_UNIQUE_ID_LENGTH> bytes{};
  if (control_->ExtensionUnitGet(XU_SENSOR_UNIQUE_ID, bytes.data(), XU_SENSOR_UNIQUE_ID_LENGTH) != S_OK) {
    KY_ERROR("Get Sensor UID Fail!");
    return -1;
  }
  std::copy(bytes.begin(), bytes.end(), uid);
  char text[2 * XU_SENSOR_UNIQUE_ID_LENGTH + 1] = {};
  // Each byte writes two upper-case hex digits and a terminator, which the next byte overwrites,
  // so text holds 2n digits and ends in the last terminator.
  for (size_t i = 0; i < bytes.size(); ++i) std::snprintf(text + 2 * i, 3, "%02X", bytes[i]);
  KY_DEBUG("Get Sensor UID SUCCESS! ID=%s", text);
  return 0;
}

// Returns -1 before touching either output when the camera is closed, refused or the request
// fails.
int KyveroCam::ReadTimeStamp(uint32_t& frameCount, uint32_t& timeStamp) {
  if (!opened_) return -1;
  if (control_->RefusedDuringSensorUpdate("KyveroCam::ReadTimeStamp", __LINE__)) return -1;
  std::array<uint8_t, XU_FRAME_INFO_LENGTH> bytes{};
  if (control_->ExtensionUnitGet(XU_FRAME_INFO, bytes.data(), XU_FRAME_INFO_LENGTH) != S_OK) {
    KY_ERROR("Get Time Stamp Fail!");
    return -1;
  }
  // Bytes at, at+1, at+2, at+3 read most significant first: 00 00 01 02 gives 258. Bytes 0-3 are
  // the frame count and 4-7 the time stamp.
  const auto bigEndian = [&](size_t at) {
    return (static_cast<uint32_t>(bytes[at]) << 24) | (static_cast<uint32_t>(bytes[at + 1]) << 16) |
           (static_cast<uint32_t>(bytes[at + 2]) << 8) | bytes[at + 3];
  };
  frameCount = bigEndian(0);
  timeStamp = bigEndian(4);
  KY_TRACE("Get Time Stamp SUCCESS! frame count=%d, time stamp=%d", static_cast<int>(frameCount),
           static_cast<int>(timeStamp));
  return 0;
}

// Sends one value byte to the given selector and returns the ExtensionUnitSet result unchanged. It
// returns -1 when the camera is closed, nothing is listed or a sensor update refuses it.
int KyveroCam::SendModeCommand(uint8_t selector, uint8_t value) {
  if (!opened_ || activationCount_ == 0) return -1;
  if (control_->RefusedDuringSensorUpdate("KyveroCam::SendModeCommand", __LINE__)) return -1;
  return control_->ExtensionUnitSet(selector, &value, XU_COMMAND_LENGTH);
}

int KyveroCam::GotoProgramMode() { return SendModeCommand(XU_BOOT_LOADER_MODE, 1); }

int KyveroCam::ResetUVC() { return SendModeCommand(XU_RESET_UVC, 1); }

// The flag byte is sent as given.
int KyveroCam::GotoSaveOSPProfile(uint8_t flag) { return SendModeCommand(XU_OSP_PROFILE_FLAG, flag); }
