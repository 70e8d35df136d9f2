// Writes each picture variant as a bitmap file with WriteBitmapFile, beside
// the pixels it must decode to (a binary PPM) and a manifest line
// "name width height fuzz-percent", into the folder named by the first
// argument. check_bitmap_variants.sh then has ImageMagick decode them.
#include <cstdio>

#include "dib_fixtures.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: write_bitmap_variants FOLDER\n");
    return 2;
  }
  return WriteVariantFiles(argv[1]);
}
