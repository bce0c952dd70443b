// Frames of the renderer turned into images on the CPU. QVideoFrame::toImage()
// goes through the scene graph's graphics API and leaves a graphics context on
// the calling thread; these make none, so the capture and photo threads use them.
#pragma once

#include <QImage>
#include <QRect>
#include <QVideoFrame>

// The whole frame as Format_RGB32, converted with the frame's own colour space
// and range; null when the frame cannot be read.
QImage frameToImage(const QVideoFrame& frame);

// Qt's grey (11:16:5 of red, green and blue, as QImage's Grayscale8 makes it)
// of a region of the frame; what lies outside the frame is 0. Only the region
// is converted.
QImage frameRegionToGrey(const QVideoFrame& frame, const QRect& region);
