// Writes each picture variant as a bitmap file with WriteBitmapFile, beside
// the pixels it must decode to (a binary PPM) and a manifest line
// "name width height fuzz-percent", into the folder named by the first
// argument. check_bitmap_variants.sh then has ImageMagick decode them.
#include <windows.h>

#include <cstdio>
#include <string>

#include "bitmap_file.h"
#include "dib_fixtures.h"

namespace {

bool WriteExpectedPixels(const std::string& path, const BitmapVariant& v) {
  FILE* out = std::fopen(path.c_str(), "wb");
  if (!out) return false;
  std::fprintf(out, "P6\n%d %d\n255\n", v.width, v.height);
  for (const Rgb& p : v.pixels) {
    const BYTE rgb[3] = {p.red, p.green, p.blue};
    std::fwrite(rgb, 1, sizeof rgb, out);
  }
  return std::fclose(out) == 0;
}

bool WriteBitmap(const std::string& path, const BitmapVariant& v) {
  HGLOBAL dib = BlockWith(v.dib);
  CFile file;
  CFileException error;
  bool written = false;
  if (file.Open(path.c_str(), CFile::modeCreate | CFile::modeWrite, &error)) {
    written = WriteBitmapFile(dib, file) == TRUE;
    file.Close();
  } else {
    std::fprintf(stderr, "cannot create %s (error %ld)\n", path.c_str(),
                 error.osError);
  }
  GlobalFree(dib);
  return written;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: write_bitmap_variants FOLDER\n");
    return 2;
  }
  const std::string folder = std::string(argv[1]) + "\\";
  FILE* manifest = std::fopen((folder + "manifest.txt").c_str(), "w");
  if (!manifest) {
    std::fprintf(stderr, "cannot create the manifest in %s\n", argv[1]);
    return 1;
  }
  int failures = 0;
  for (const BitmapVariant& v : BitmapVariants()) {
    if (!WriteBitmap(folder + v.name + ".bmp", v) ||
        !WriteExpectedPixels(folder + v.name + ".ppm", v)) {
      std::fprintf(stderr, "%s: not written\n", v.name.c_str());
      ++failures;
      continue;
    }
    std::fprintf(manifest, "%s %d %d %g\n", v.name.c_str(), v.width, v.height,
                 v.fuzzPercent);
  }
  std::fclose(manifest);
  return failures == 0 ? 0 : 1;
}
