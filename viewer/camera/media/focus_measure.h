// Sharpness scores of a square greyscale region; higher is sharper, but the
// three measures have different scales.
#pragma once

#include <QImage>

#include <cstdint>
#include <vector>

// Bytes of R rows by C columns, row after row without padding.
struct FocusMatrix {
  int rows = 0;
  int cols = 0;
  std::vector<uint8_t> bytes;
  uint8_t at(int r, int c) const { return bytes[static_cast<size_t>(r) * cols + c]; }
};

double tenengradFocus(const FocusMatrix& region);
double laplacianFocus(const FocusMatrix& region);
double brennerFocus(const FocusMatrix& region);

// image: Format_Grayscale8. algorithm: 0 Tenengrad (also any unknown value), 1 Laplacian, 2 Brenner.
double computeFocusScore(const QImage& image, int algorithm);
