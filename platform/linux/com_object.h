// Reference counting and QueryInterface for the stand-in's COM objects, so that
// each object only lists the interfaces it answers.
#pragma once

#include <atomic>
#include <initializer_list>

#include "platform/com.h"

namespace platform_linux {

// One interface an object answers: its id and the object seen as that interface.
// An entry without an object is not answered.
struct InterfaceEntry {
  const IID& iid;
  void* object;
};

// An object made with one reference for its maker that deletes itself at the
// last Release. The count is atomic: the stand-in's objects are used from any thread.
template <typename... Interfaces>
class ComObject : public Interfaces... {
 public:
  ComObject(const ComObject&) = delete;
  ComObject& operator=(const ComObject&) = delete;

  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
  ULONG STDMETHODCALLTYPE Release() override {
    ULONG left = --references_;
    if (left == 0) LastReleased();
    return left;
  }

 protected:
  ComObject() = default;
  virtual ~ComObject() = default;

  // The last reference went away; a pooled object may go back to its pool
  // instead, to be handed out again with Revive().
  virtual void LastReleased() { delete this; }
  void Revive() { references_ = 1; }

  // QueryInterface over the object's interfaces: the first entry with the
  // wanted id gets a new reference, any other id clears the result.
  HRESULT AnswerInterface(REFIID riid, void** object, std::initializer_list<InterfaceEntry> entries) {
    if (object == nullptr) return E_POINTER;
    for (const InterfaceEntry& entry : entries) {
      if (entry.object != nullptr && riid == entry.iid) {
        AddRef();
        *object = entry.object;
        return S_OK;
      }
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }

 private:
  std::atomic<ULONG> references_{1};
};

}  // namespace platform_linux
