// Kernel Streaming: the topology of a capture device (IKsTopologyInfo) and
// property requests to its nodes (IKsControl, KSP_NODE), which carry the
// vendor commands of a UVC extension unit.
// On Windows the real SDK; elsewhere a stand-in with the same names and values.
#pragma once

#include "platform/com.h"

#if defined(_WIN32)
#include <ks.h>
#include <ksproxy.h>

#if __has_include(<vidcap.h>)
#include <vidcap.h>
#else
// mingw-w64 ships no vidcap.h: the interface as the Windows SDK declares it.
struct IKsTopologyInfo : public IUnknown {
  // Callers reach these methods through the vtable, so their order must match the layout of the
  // system's object exactly. A reordering would call the wrong method.
  virtual HRESULT STDMETHODCALLTYPE get_NumCategories(DWORD* pdwNumCategories) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Category(DWORD dwIndex, GUID* pCategory) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_NumConnections(DWORD* pdwNumConnections) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_ConnectionInfo(DWORD dwIndex, KSTOPOLOGY_CONNECTION* pConnectionInfo) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_NodeName(DWORD dwNodeId, WCHAR* pwchNodeName, DWORD dwBufSize,
                                                 DWORD* pdwNameLen) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_NumNodes(DWORD* pdwNumNodes) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_NodeType(DWORD dwNodeId, GUID* pNodeType) = 0;
  virtual HRESULT STDMETHODCALLTYPE CreateNodeInstance(DWORD dwNodeId, REFIID iid, void** ppvObject) = 0;
};
// QueryInterface uses this interface id to ask a capture filter for its topology. It is written
// out here because no header declares it in this build.
inline const IID IID_IKsTopologyInfo = {0x720D4AC0, 0x7533, 0x11D0, {0xA5, 0xD6, 0x28, 0xDB, 0x04, 0xC1, 0x00, 0x00}};
#endif

#else

// Set names the property set, Id names the item within it, and Flags holds the KSPROPERTY_TYPE_*
// bits. The LONGLONG member gives the union 8-byte alignment. The size is 24 bytes: 16 for the
// GUID and 4 each for Id and Flags.
struct KSIDENTIFIER {
  union {
    struct {
      GUID Set;
      ULONG Id;
      ULONG Flags;
    };
    LONGLONG Alignment;
  };
};
using PKSIDENTIFIER = KSIDENTIFIER*;
using KSPROPERTY = KSIDENTIFIER;
using PKSPROPERTY = KSIDENTIFIER*;
using KSMETHOD = KSIDENTIFIER;
using PKSMETHOD = KSIDENTIFIER*;
using KSEVENT = KSIDENTIFIER;
using PKSEVENT = KSIDENTIFIER*;

// A property request addressed to one topology node.
struct KSP_NODE {
  // Property must come first, so a KSP_NODE pointer can be passed where a PKSPROPERTY is expected.
  // Its Flags then include KSPROPERTY_TYPE_TOPOLOGY.
  KSPROPERTY Property;
  ULONG NodeId;
  ULONG Reserved;
};
using PKSP_NODE = KSP_NODE*;
// The size is 24 for the KSPROPERTY plus 4 for NodeId and 4 for Reserved. The receiver reads
// exactly this layout.
static_assert(sizeof(KSP_NODE) == 32, "a node property request is 32 bytes");

// Each connection is one edge of the topology graph, from a pin of FromNode to a pin of ToNode.
// KSFILTER_NODE in a node field stands for the filter itself.
struct KSTOPOLOGY_CONNECTION {
  ULONG FromNode;
  ULONG FromNodePin;
  ULONG ToNode;
  ULONG ToNodePin;
};
using PKSTOPOLOGY_CONNECTION = KSTOPOLOGY_CONNECTION*;

// These bits go into the KSPROPERTY Flags. GET reads a value, SET writes one, and BASICSUPPORT
// asks what the property supports. TOPOLOGY is ORed in when the request is a KSP_NODE aimed at one
// node.
constexpr ULONG KSPROPERTY_TYPE_GET = 0x00000001;
constexpr ULONG KSPROPERTY_TYPE_SET = 0x00000002;
constexpr ULONG KSPROPERTY_TYPE_BASICSUPPORT = 0x00000200;
constexpr ULONG KSPROPERTY_TYPE_TOPOLOGY = 0x10000000;
// This value has all 32 bits set, so it cannot clash with a real node id counted from 0.
constexpr ULONG KSFILTER_NODE = static_cast<ULONG>(-1);

// Filter categories of a video-capture device.
extern const GUID KSCATEGORY_VIDEO;
// get_Category returns these categories, one per index below get_NumCategories.
extern const GUID KSCATEGORY_CAPTURE;

// Node types of a UVC camera's topology.
extern const GUID KSNODETYPE_VIDEO_CAMERA_TERMINAL;
// get_NodeType returns these node types. The camera terminal and processing unit hold the standard
// controls, and a KSNODETYPE_DEV_SPECIFIC node is where extension-unit requests are sent.
extern const GUID KSNODETYPE_VIDEO_PROCESSING;
extern const GUID KSNODETYPE_DEV_SPECIFIC;

// KsProperty sends the PropertyLength-byte request at Property, either sizeof(KSPROPERTY) or
// sizeof(KSP_NODE). It reads or writes DataLength bytes at PropertyData, and BytesReturned
// receives the count actually moved.
struct IKsControl : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE KsProperty(PKSPROPERTY Property, ULONG PropertyLength, LPVOID PropertyData,
                                               ULONG DataLength, ULONG* BytesReturned) = 0;
  virtual HRESULT STDMETHODCALLTYPE KsMethod(PKSMETHOD Method, ULONG MethodLength, LPVOID MethodData, ULONG DataLength,
                                             ULONG* BytesReturned) = 0;
  virtual HRESULT STDMETHODCALLTYPE KsEvent(PKSEVENT Event, ULONG EventLength, LPVOID EventData, ULONG DataLength,
                                            ULONG* BytesReturned) = 0;

 protected:
  // The destructor is protected, so the object can only be released through IUnknown.
  ~IKsControl() = default;
};
extern const IID IID_IKsControl;

// The method order must be kept identical to the Windows declaration above, because callers on
// both builds index the same vtable.
struct IKsTopologyInfo : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE get_NumCategories(DWORD* pdwNumCategories) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Category(DWORD dwIndex, GUID* pCategory) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_NumConnections(DWORD* pdwNumConnections) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_ConnectionInfo(DWORD dwIndex, KSTOPOLOGY_CONNECTION* pConnectionInfo) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_NodeName(DWORD dwNodeId, WCHAR* pwchNodeName, DWORD dwBufSize,
                                                 DWORD* pdwNameLen) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_NumNodes(DWORD* pdwNumNodes) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_NodeType(DWORD dwNodeId, GUID* pNodeType) = 0;
  virtual HRESULT STDMETHODCALLTYPE CreateNodeInstance(DWORD dwNodeId, REFIID iid, void** ppvObject) = 0;

 protected:
  ~IKsTopologyInfo() = default;
};
extern const IID IID_IKsTopologyInfo;

#endif  // _WIN32
