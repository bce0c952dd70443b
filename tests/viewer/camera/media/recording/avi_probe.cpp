// avi_probe FILE: reads a recorded AVI back and decodes every frame.
// Prints "codec=<decoder> width=<w> height=<h> frames=<decoded> duration=<seconds>".
#include <cstdio>

#include "avi_reader.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: avi_probe FILE\n");
    return 2;
  }
  const kytest::AviContents avi = kytest::ReadAvi(argv[1]);
  if (!avi.opened) {
    std::fprintf(stderr, "avi_probe: cannot read %s\n", argv[1]);
    return 1;
  }
  std::printf("codec=%s width=%d height=%d frames=%lld duration=%.3f\n", avi.codec.c_str(), avi.width, avi.height,
              static_cast<long long>(avi.frames), avi.duration);
  return 0;
}
