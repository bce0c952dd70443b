// Stand-in for the attribute-value helpers: the value owns its strings, GUIDs
// and byte arrays in task memory and holds a reference on its interface.
#include <cstring>
#include <cwchar>

#include "platform/media_foundation.h"

namespace {

// Returned by both functions for a type they do not handle; the value is then left as it was.
constexpr HRESULT DISP_E_BADVARTYPE = static_cast<HRESULT>(0x80020008u);

// These types keep their data inside the value, so there is nothing to free or duplicate.
bool IsPlainValue(VARTYPE vt) {
  switch (vt) {
    case VT_EMPTY:
    case VT_NULL:
    case VT_I2:
    case VT_I4:
    case VT_R4:
    case VT_R8:
    case VT_BOOL:
    case VT_I1:
    case VT_UI1:
    case VT_UI2:
    case VT_UI4:
    case VT_I8:
    case VT_UI8:
    case VT_INT:
    case VT_UINT:
      return true;
    default:
      return false;
  }
}

}  // namespace

HRESULT PropVariantClear(PROPVARIANT* value) {
  // A null value is accepted and does nothing.
  if (value == nullptr) return S_OK;
  switch (value->vt) {
    case VT_LPSTR:
      CoTaskMemFree(value->pszVal);
      break;
    case VT_LPWSTR:
      CoTaskMemFree(value->pwszVal);
      break;
    case VT_CLSID:
      CoTaskMemFree(value->puuid);
      break;
    case VT_VECTOR | VT_UI1:
      CoTaskMemFree(value->caub.pElems);
      break;
    case VT_UNKNOWN:
      // Gives up the one reference the value holds on its interface.
      if (value->punkVal != nullptr) value->punkVal->Release();
      break;
    default:
      // A type this stand-in does not know may own memory it cannot free: leave it alone.
      if (!IsPlainValue(value->vt)) return DISP_E_BADVARTYPE;
      break;
  }
  // After freeing, the value is reset to empty, so clearing it again does nothing.
  PropVariantInit(value);
  return S_OK;
}

HRESULT PropVariantCopy(PROPVARIANT* destination, const PROPVARIANT* source) {
  if (destination == nullptr || source == nullptr) return E_INVALIDARG;
  // Starting from a bitwise copy means plain types need no more work. Each owning type then swaps
  // in its own new allocation.
  PROPVARIANT copy = *source;
  switch (source->vt) {
    case VT_LPSTR:
      // A null string stays null in the copy.
      if (source->pszVal != nullptr) {
        size_t bytes = std::strlen(source->pszVal) + 1;
        copy.pszVal = static_cast<LPSTR>(CoTaskMemAlloc(bytes));
        if (copy.pszVal == nullptr) return E_OUTOFMEMORY;
        std::memcpy(copy.pszVal, source->pszVal, bytes);
      }
      break;
    case VT_LPWSTR:
      if (source->pwszVal != nullptr) {
        size_t bytes = (std::wcslen(source->pwszVal) + 1) * sizeof(wchar_t);
        copy.pwszVal = static_cast<LPWSTR>(CoTaskMemAlloc(bytes));
        if (copy.pwszVal == nullptr) return E_OUTOFMEMORY;
        std::memcpy(copy.pwszVal, source->pwszVal, bytes);
      }
      break;
    case VT_CLSID:
      if (source->puuid != nullptr) {
        copy.puuid = static_cast<CLSID*>(CoTaskMemAlloc(sizeof(CLSID)));
        if (copy.puuid == nullptr) return E_OUTOFMEMORY;
        *copy.puuid = *source->puuid;
      }
      break;
    case VT_VECTOR | VT_UI1:
      // A vector of 4 elements allocates 4 bytes. An empty vector gets a null pointer.
      if (source->caub.cElems > 0) {
        // A count with no element pointer is refused before anything is allocated.
        if (source->caub.pElems == nullptr) return E_INVALIDARG;
        copy.caub.pElems = static_cast<UCHAR*>(CoTaskMemAlloc(source->caub.cElems));
        if (copy.caub.pElems == nullptr) return E_OUTOFMEMORY;
        std::memcpy(copy.caub.pElems, source->caub.pElems, source->caub.cElems);
      } else {
        copy.caub.pElems = nullptr;
      }
      break;
    case VT_UNKNOWN:
      // The copy shares the interface by taking one more reference on it.
      if (source->punkVal != nullptr) source->punkVal->AddRef();
      break;
    default:
      if (!IsPlainValue(source->vt)) return DISP_E_BADVARTYPE;
      break;
  }
  *destination = copy;
  return S_OK;
}
