// One Kernel Streaming property request to a node of the camera's topology:
// the request both camera-control stacks send to the extension unit.
#pragma once

#include "platform/kernel_streaming.h"

inline HRESULT SendKsNodeProperty(IKsControl* control, REFGUID propertySet, ULONG node, ULONG selector, ULONG flags,
                                  void* data, ULONG length, ULONG* bytesReturned) {
  KSP_NODE request = {};
  request.Property.Set = propertySet;
  request.Property.Id = selector;
  request.Property.Flags = flags;
  request.NodeId = node;
  request.Reserved = 0;
  ULONG returned = 0;
  const HRESULT hr =
      control->KsProperty(reinterpret_cast<PKSPROPERTY>(&request), sizeof(request), data, length, &returned);
  if (bytesReturned != nullptr) *bytesReturned = returned;
  return hr;
}
