// KX_UVC_IMAGE_PROPERTIES ids to the platform's control property ids.
#pragma once

// 0-9 map to the IAMVideoProcAmp property of the same number, 10-16 to the
// IAMCameraControl property id - 10; any other id maps to 0. Callers pick the
// interface by the id's range.
long MapUVCPropertyId(int id);
