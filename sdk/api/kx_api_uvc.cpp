// Exported standard UVC controls: any UVC camera. The interface carries longs,
// the camera ints; the camera's outputs are passed back as it left them.
#include <limits>
#include <memory>

#include "api/kx_api_checks.h"
#include "kyvero_sdk.h"

int KxGetUVCImageProcessing(std::shared_ptr<KxCamera> camera, KX_UVC_IMAGE_PROPERTIES property, long& value,
                            int& flag) {
  return kxapi::WithUVCCamera(KX_FUNCTION_NAME, camera, [&](KxGenericCamera& uvc) {
    int current = static_cast<int>(value);
    int result = uvc.GetUVCImageProcessing(static_cast<int>(property), current, flag);
    value = current;
    return result;
  });
}

int KxGetUVCImageProcessingRange(std::shared_ptr<KxCamera> camera, KX_UVC_IMAGE_PROPERTIES property, long& minimum,
                                 long& maximum, long& step, long& defaultValue) {
  return kxapi::WithUVCCamera(KX_FUNCTION_NAME, camera, [&](KxGenericCamera& uvc) {
    int lowest = static_cast<int>(minimum);
    int highest = static_cast<int>(maximum);
    int stride = static_cast<int>(step);
    int initial = static_cast<int>(defaultValue);
    int result = uvc.GetUVCImageProcessingRange(static_cast<int>(property), lowest, highest, stride, initial);
    minimum = lowest;
    maximum = highest;
    step = stride;
    defaultValue = initial;
    return result;
  });
}

int KxSetUVCImageProcessing(std::shared_ptr<KxCamera> camera, KX_UVC_IMAGE_PROPERTIES property, long value, int flag) {
  return kxapi::WithUVCCamera(KX_FUNCTION_NAME, camera, [&](KxGenericCamera& uvc) {
    // Where long is wider than the device's 32-bit values, a cut value would set something else.
    if (value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max()) return -1;
    return uvc.SetUVCImageProcessing(static_cast<int>(property), static_cast<int>(value), flag);
  });
}
