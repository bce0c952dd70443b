/*
 * Registers, once per process, the viewer's enums, the SDK format types, the shared buffer and
 * camera pointers and the sink and paint item pointers with Qt's meta-type system, each under an
 * explicit name.
 */
#include "camera/slot/utils.h"

#include <QVideoSink>

#include "camera/media/image_paint_item.h"

void registerViewerMetaTypes() {
  // Function-local static: registration runs once, and concurrent first calls wait for it.
  static const bool registered = [] {
    qRegisterMetaType<utils::KY_CAM_STATUS>("utils::KY_CAM_STATUS");
    qRegisterMetaType<utils::UVC_CAPTURE_PROPETIES>("utils::UVC_CAPTURE_PROPETIES");
    qRegisterMetaType<utils::ISP_CAPTURE_PROPETIES>("utils::ISP_CAPTURE_PROPETIES");
    qRegisterMetaType<KxFormat>("KxFormat");
    qRegisterMetaType<KX_IMAGE_FORMAT>("KX_IMAGE_FORMAT");
    qRegisterMetaType<std::shared_ptr<uint8_t[]>>("std::shared_ptr<uint8_t[]>");
    qRegisterMetaType<std::shared_ptr<KxCamera>>("std::shared_ptr<KxCamera>");
    qRegisterMetaType<QVideoSink*>("QVideoSink*");
    qRegisterMetaType<ImagePaintItem*>("ImagePaintItem*");
    return true;
  }();
  (void)registered;
}
