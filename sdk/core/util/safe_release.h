// Releases a COM-style object and clears the pointer, so it is never released twice.
#pragma once

template <typename T>
void SafeRelease(T*& object) {
  if (object != nullptr) {
    object->Release();
    object = nullptr;
  }
}
