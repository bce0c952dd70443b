// The data rows of tests that look at the simulator's bars after a frame's
// conversion: each camera format at a large and a small size.
#pragma once

#include <QtTest>

#include <utility>

#include "kyvero_sdk.h"

namespace kytest {

// Columns "format" (a KX_IMAGE_FORMAT), "width" and "height".
inline void AddBarFrameRows() {
  QTest::addColumn<int>("format");
  QTest::addColumn<int>("width");
  QTest::addColumn<int>("height");
  for (const auto& [name, format] : {std::pair{"YUY2", KX_IMAGE_FORMAT_YUY2}, std::pair{"NV12", KX_IMAGE_FORMAT_NV12},
                                     std::pair{"MJPG", KX_IMAGE_FORMAT_MJPG}}) {
    QTest::addRow("%s 1920x1080", name) << int(format) << 1920 << 1080;
    QTest::addRow("%s 640x480", name) << int(format) << 640 << 480;
  }
}

}  // namespace kytest
