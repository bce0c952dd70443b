/*
 * Scores how sharp a greyscale picture is, higher meaning sharper. computeFocusScore turns a
 * QImage into an unpadded FocusMatrix and picks a measure by number. Brenner reads the region as
 * it is. Laplacian and Tenengrad first add a zero border, so edge pixels are compared against
 * black and the border cells count in the average. Each measure sums in float, row by row, and
 * divides by the number of cells.
 */
#include "camera/media/focus_measure.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// The region inside a zero border of one pixel.
FocusMatrix bordered(const FocusMatrix& region) {
  // A 2×3 region becomes 4×5, with region row r copied to row r+1 starting at column 1.
  FocusMatrix out;
  out.rows = region.rows + 2;
  out.cols = region.cols + 2;
  out.bytes.assign(static_cast<size_t>(out.rows) * out.cols, 0);
  for (int r = 0; r < region.rows; ++r)
    std::memcpy(&out.bytes[static_cast<size_t>(r + 1) * out.cols + 1], &region.bytes[static_cast<size_t>(r) * region.cols],
                static_cast<size_t>(region.cols));
  return out;
}

// Single-precision sum, each row summed first.
template <typename Cell>
float sumRows(int rows, int cols, Cell cell) {
  // Each row's subtotal is added to the running total, so a float result depends on this order.
  float total = 0.0f;
  for (int r = 0; r < rows; ++r) {
    float row = 0.0f;
    for (int c = 0; c < cols; ++c) row += cell(r, c);
    total += row;
  }
  return total;
}

}  // namespace

double brennerFocus(const FocusMatrix& p) {
  const int R = p.rows;
  const int C = p.cols;
  if (R <= 0 || C <= 0) return 0.0;
  auto cell = [&](int r, int c) {
    // Only rises two pixels apart count, and only the larger of the two directions. For example,
    // 10 then 50 gives 40² = 1600. Cells in the last two columns or rows get 0 in that direction
    // but still count in R*C.
    float h = c < C - 2 ? std::max(0.0f, float(p.at(r, c + 2)) - float(p.at(r, c))) : 0.0f;
    float v = r < R - 2 ? std::max(0.0f, float(p.at(r + 2, c)) - float(p.at(r, c))) : 0.0f;
    float m = std::max(v, h);
    return m * m;
  };
  return sumRows(R, C, cell) / float(R * C);
}

double laplacianFocus(const FocusMatrix& region) {
  if (region.rows <= 0 || region.cols <= 0) return 0.0;
  const FocusMatrix P = bordered(region);
  const int R = P.rows;
  const int C = P.cols;
  std::vector<float> L(static_cast<size_t>(R) * C, 0.0f);
  for (int r = 1; r <= R - 2; ++r)
    for (int c = 1; c <= C - 2; ++c)
      L[static_cast<size_t>(r) * C + c] = 4.0f * P.at(r, c) - float(P.at(r - 1, c)) - float(P.at(r, c - 1)) -
                                          float(P.at(r, c + 1)) - float(P.at(r + 1, c));
  auto at = [&](int r, int c) { return L[static_cast<size_t>(r) * C + c]; };
  // The count includes the border ring: a 2×3 region divides by 20, not 6. The result is the
  // variance of L.
  const float count = float(R * C);
  const float mean = sumRows(R, C, at) / count;
  return sumRows(R, C, [&](int r, int c) {
           float d = at(r, c) - mean;
           return d * d;
         }) /
         count;
}

double tenengradFocus(const FocusMatrix& region) {
  if (region.rows <= 0 || region.cols <= 0) return 0.0;
  const FocusMatrix P = bordered(region);
  const int R = P.rows;
  const int C = P.cols;
  std::vector<float> M(static_cast<size_t>(R) * C, 0.0f);
  for (int r = 1; r <= R - 2; ++r) {
    for (int c = 1; c <= C - 2; ++c) {
      float tl = P.at(r - 1, c - 1), t = P.at(r - 1, c), tr = P.at(r - 1, c + 1);
      float l = P.at(r, c - 1), rt = P.at(r, c + 1);
      float bl = P.at(r + 1, c - 1), b = P.at(r + 1, c), br = P.at(r + 1, c + 1);
      // Sobel gradients; the score is the mean gradient magnitude, border cells included as zeros.
      float gx = -tl + tr - 2.0f * l + 2.0f * rt - bl + br;
      float gy = -tl - 2.0f * t - tr + bl + 2.0f * b + br;
      M[static_cast<size_t>(r) * C + c] = std::sqrt(gx * gx + gy * gy);
    }
  }
  return sumRows(R, C, [&](int r, int c) { return M[static_cast<size_t>(r) * C + c]; }) / float(R * C);
}

double computeFocusScore(const QImage& input, int algorithm) {
  FocusMatrix region;
  if (input.isNull()) return 0.0;
  const QImage image =
      input.format() == QImage::Format_Grayscale8 ? input : input.convertToFormat(QImage::Format_Grayscale8);
  region.rows = image.height();
  region.cols = image.width();
  region.bytes.resize(static_cast<size_t>(region.rows) * region.cols);
  // Rows are copied one by one: the image pads them to 4 bytes.
  for (int r = 0; r < region.rows; ++r)
    std::memcpy(&region.bytes[static_cast<size_t>(r) * region.cols], image.constScanLine(r),
                static_cast<size_t>(region.cols));
  // Any value other than 1 or 2 uses Tenengrad.
  switch (algorithm) {
    case 1:
      return laplacianFocus(region);
    case 2:
      return brennerFocus(region);
    default:
      return tenengradFocus(region);
  }
}
