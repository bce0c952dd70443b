/*
 * Implements one simulated camera's media source as a single COM object that answers
 * IMFMediaSource, the two DirectShow control interfaces and the Kernel Streaming topology and
 * control interfaces, all over a kysim::CameraDevice. Each call that reaches the device first
 * passes CheckUsable, which refuses after Shutdown, lets the camera unplug itself when it reports
 * a request, and then fails once the camera is disconnected. The topology is a chain of two or
 * three nodes depending on whether the camera has an extension unit. KsProperty passes only
 * node-addressed get and set requests on the extension unit's property set to that unit;
 * everything else is refused.
 */
#include "linux/simulated_media_source.h"

#include <cwchar>

#include "simulator/camera_device.h"
#include "simulator/extension_unit.h"
#include "simulator/simulated_system.h"

namespace {

constexpr HRESULT kShutDown = static_cast<HRESULT>(0xC00D3E85u);             // MF_E_SHUTDOWN
constexpr HRESULT kSetNotFound = static_cast<HRESULT>(0x80070492u);          // ERROR_SET_NOT_FOUND
constexpr HRESULT kRequestNotSupported = static_cast<HRESULT>(0x80070032u);  // ERROR_NOT_SUPPORTED
constexpr HRESULT kMoreData = static_cast<HRESULT>(0x800700EAu);             // ERROR_MORE_DATA

// These are the node and pin numbers of the chain; the extension unit's node number comes from
// kysim::kExtensionUnitNode.
constexpr DWORD kCameraTerminalNode = 0;
constexpr DWORD kProcessingUnitNode = 1;
constexpr ULONG kNodePinOut = 0;
constexpr ULONG kNodePinIn = 1;

// The array is indexed by node number, so its order must match the numbering used in get_NodeType.
const wchar_t* const kNodeNames[] = {L"Camera Terminal", L"Processing Unit", L"Extension Unit"};

}  // namespace

namespace kysim {

HRESULT CreateSimulatedMediaSource(const std::shared_ptr<CameraDevice>& camera, IMFMediaSource** source) {
  // The out pointer is cleared first so it is null on every failure; an already unplugged camera
  // gives kDeviceRemoved and no object.
  if (source == nullptr) return E_POINTER;
  *source = nullptr;
  if (!camera) return E_INVALIDARG;
  if (!camera->Connected()) return kDeviceRemoved;
  *source = new SimulatedMediaSource(camera);
  return S_OK;
}

}  // namespace kysim

SimulatedMediaSource::SimulatedMediaSource(std::shared_ptr<kysim::CameraDevice> camera) : camera_(std::move(camera)) {}

SimulatedMediaSource::~SimulatedMediaSource() = default;

HRESULT SimulatedMediaSource::QueryInterface(REFIID riid, void** object) {
  IMFMediaSource* source = this;
  // One object answers every interface; the casts select the matching base-class subobject, which
  // sits at its own address within the object.
  return AnswerInterface(riid, object,
                         {{IID_IUnknown, source},
                          {IID_IMFMediaSource, source},
                          {IID_IAMVideoProcAmp, static_cast<IAMVideoProcAmp*>(this)},
                          {IID_IAMCameraControl, static_cast<IAMCameraControl*>(this)},
                          {IID_IKsTopologyInfo, static_cast<IKsTopologyInfo*>(this)},
                          {IID_IKsControl, static_cast<IKsControl*>(this)}});
}

HRESULT SimulatedMediaSource::Shutdown() {
  // Shutdown only sets the atomic flag: the camera stays referenced until the object is released,
  // and later calls get kShutDown.
  shutDown_ = true;
  return S_OK;
}

HRESULT SimulatedMediaSource::CheckUsable() const {
  if (shutDown_) return kShutDown;
  // When the camera reports a request through TakeRequest, it is unplugged from the simulated
  // system right here, so the connection check on the next line already fails for this call.
  if (camera_->TakeRequest()) kysim::SimulatedSystem::Instance().UnplugCamera(camera_);
  if (!camera_->Connected()) return kysim::kDeviceRemoved;
  return S_OK;
}

HRESULT SimulatedMediaSource::ControlGetRange(kysim::UvcUnit unit, long property, long* minimum, long* maximum,
                                              long* step, long* defaultValue, long* capsFlags) {
  if (HRESULT hr = CheckUsable(); FAILED(hr)) return hr;
  return camera_->GetControlRange(unit, property, minimum, maximum, step, defaultValue, capsFlags);
}

HRESULT SimulatedMediaSource::ControlSet(kysim::UvcUnit unit, long property, long value, long flags) {
  if (HRESULT hr = CheckUsable(); FAILED(hr)) return hr;
  return camera_->SetControl(unit, property, value, flags);
}

HRESULT SimulatedMediaSource::ControlGet(kysim::UvcUnit unit, long property, long* value, long* flags) {
  if (HRESULT hr = CheckUsable(); FAILED(hr)) return hr;
  return camera_->GetControl(unit, property, value, flags);
}

// Topology: camera terminal -> processing unit [-> extension unit] -> the filter's output pin.
DWORD SimulatedMediaSource::NodeCount() const { return camera_->HasExtensionUnit() ? 3 : 2; }

HRESULT SimulatedMediaSource::get_NumCategories(DWORD* count) {
  if (count == nullptr) return E_POINTER;
  if (HRESULT hr = CheckUsable(); FAILED(hr)) return hr;
  *count = 2;
  return S_OK;
}

HRESULT SimulatedMediaSource::get_Category(DWORD index, GUID* category) {
  if (category == nullptr) return E_POINTER;
  if (HRESULT hr = CheckUsable(); FAILED(hr)) return hr;
  // Any index above 1 is refused.
  if (index > 1) return E_INVALIDARG;
  *category = index == 0 ? KSCATEGORY_VIDEO : KSCATEGORY_CAPTURE;
  return S_OK;
}

// The nodes form one chain: one connection leaves each node.
HRESULT SimulatedMediaSource::get_NumConnections(DWORD* count) { return get_NumNodes(count); }

HRESULT SimulatedMediaSource::get_ConnectionInfo(DWORD index, KSTOPOLOGY_CONNECTION* connection) {
  if (connection == nullptr) return E_POINTER;
  if (HRESULT hr = CheckUsable(); FAILED(hr)) return hr;
  DWORD nodes = NodeCount();
  if (index >= nodes) return E_INVALIDARG;
  // Node i connects from its output pin to node i+1's input pin, and the last node connects to
  // KSFILTER_NODE pin 0; with three nodes this gives 0 to 1, 1 to 2, and 2 to the filter.
  connection->FromNode = index;
  connection->FromNodePin = kNodePinOut;
  bool last = index + 1 == nodes;
  connection->ToNode = last ? KSFILTER_NODE : index + 1;
  connection->ToNodePin = last ? 0 : kNodePinIn;
  return S_OK;
}

HRESULT SimulatedMediaSource::get_NodeName(DWORD node, WCHAR* name, DWORD bufferSize, DWORD* nameLength) {
  if (nameLength == nullptr) return E_POINTER;
  if (HRESULT hr = CheckUsable(); FAILED(hr)) return hr;
  if (node >= NodeCount()) return E_INVALIDARG;
  const wchar_t* text = kNodeNames[node];
  // The length is in bytes with the terminator, e.g. "Camera Terminal" has 15 characters, so 16 *
  // sizeof(WCHAR); it is set before the size check so the caller can retry with a large enough
  // buffer.
  DWORD needed = static_cast<DWORD>((std::wcslen(text) + 1) * sizeof(WCHAR));
  *nameLength = needed;
  if (name == nullptr || bufferSize < needed) return kMoreData;
  std::wmemcpy(name, text, needed / sizeof(WCHAR));
  return S_OK;
}

HRESULT SimulatedMediaSource::get_NumNodes(DWORD* count) {
  if (count == nullptr) return E_POINTER;
  if (HRESULT hr = CheckUsable(); FAILED(hr)) return hr;
  *count = NodeCount();
  return S_OK;
}

HRESULT SimulatedMediaSource::get_NodeType(DWORD node, GUID* type) {
  if (type == nullptr) return E_POINTER;
  if (HRESULT hr = CheckUsable(); FAILED(hr)) return hr;
  if (node >= NodeCount()) return E_INVALIDARG;
  // Nodes 0 and 1 have fixed types; the remaining node exists only with an extension unit and is
  // device-specific.
  if (node == kCameraTerminalNode) {
    *type = KSNODETYPE_VIDEO_CAMERA_TERMINAL;
  } else if (node == kProcessingUnitNode) {
    *type = KSNODETYPE_VIDEO_PROCESSING;
  } else {
    *type = KSNODETYPE_DEV_SPECIFIC;
  }
  return S_OK;
}

HRESULT SimulatedMediaSource::CreateNodeInstance(DWORD node, REFIID iid, void** object) {
  // The out pointer is cleared before any check, so it is null on every failure.
  if (object == nullptr) return E_POINTER;
  *object = nullptr;
  if (HRESULT hr = CheckUsable(); FAILED(hr)) return hr;
  if (node >= NodeCount()) return E_INVALIDARG;
  // The node object shares the filter's control path; requests name their node in KSP_NODE.
  return QueryInterface(iid, object);
}

HRESULT SimulatedMediaSource::KsProperty(PKSPROPERTY property, ULONG propertyLength, LPVOID data, ULONG dataLength,
                                         ULONG* bytesReturned) {
  // The count is zeroed first so a failing request never leaves a stale value.
  if (bytesReturned != nullptr) *bytesReturned = 0;
  if (property == nullptr || propertyLength < sizeof(KSPROPERTY)) return E_INVALIDARG;
  if (HRESULT hr = CheckUsable(); FAILED(hr)) return hr;

  // The topology bit is masked off so only the get or set kind is compared; any other kind, such
  // as a basic-support query, is refused.
  ULONG type = property->Flags & ~KSPROPERTY_TYPE_TOPOLOGY;
  if (type != KSPROPERTY_TYPE_GET && type != KSPROPERTY_TYPE_SET) return kRequestNotSupported;
  // The filter itself carries no vendor set: only a node request reaches the extension unit.
  if ((property->Flags & KSPROPERTY_TYPE_TOPOLOGY) == 0) return kSetNotFound;
  // Only now is the request known to address a node, so the longer KSP_NODE length is required
  // before NodeId is read.
  if (propertyLength < sizeof(KSP_NODE)) return E_INVALIDARG;
  ULONG node = reinterpret_cast<const KSP_NODE*>(property)->NodeId;
  if (node >= NodeCount()) return E_INVALIDARG;

  kysim::ExtensionUnit* unit = camera_->Extension();
  // The request must address the extension unit's node and its property set; the camera terminal
  // and processing unit nodes answer no KS properties.
  if (unit == nullptr || node != kysim::kExtensionUnitNode || property->Set != kysim::kExtensionUnitGuid) {
    return kSetNotFound;
  }
  // A null data buffer passes only with a zero length.
  if (data == nullptr && dataLength > 0) return E_POINTER;

  auto* bytes = static_cast<uint8_t*>(data);
  uint32_t answered = 0;
  HRESULT hr = type == KSPROPERTY_TYPE_SET ? unit->Set(property->Id, bytes, dataLength)
                                           : unit->Get(property->Id, bytes, dataLength, &answered);
  // Only a successful get reports the bytes the unit answered; a set leaves the count at zero.
  if (SUCCEEDED(hr) && type == KSPROPERTY_TYPE_GET && bytesReturned != nullptr) *bytesReturned = answered;
  return hr;
}

HRESULT SimulatedMediaSource::KsMethod(PKSMETHOD, ULONG, LPVOID, ULONG, ULONG* bytesReturned) {
  // Methods and events are offered on no set.
  if (bytesReturned != nullptr) *bytesReturned = 0;
  return kSetNotFound;
}

HRESULT SimulatedMediaSource::KsEvent(PKSEVENT, ULONG, LPVOID, ULONG, ULONG* bytesReturned) {
  if (bytesReturned != nullptr) *bytesReturned = 0;
  return kSetNotFound;
}
