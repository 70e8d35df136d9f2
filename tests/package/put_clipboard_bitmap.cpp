// Puts a small 24-bit device-independent bitmap on the clipboard (CF_DIB)
// and prints its pixels, one "pixel=X,Y,R,G,B" line each (X, Y from the top
// left), so that the test can compare a saved file with what was put.
// The picture is 5 x 3: its rows of 15 bytes are padded to 16, and it is
// stored bottom-up, as bitmaps usually are. Exit status 0 when the bitmap is
// on the clipboard, 2 otherwise.
#include <windows.h>

#include <cstdio>
#include <cstring>

namespace {

constexpr int kWidth = 5;
constexpr int kHeight = 3;
constexpr int kRowBytes = (kWidth * 3 + 3) / 4 * 4;

struct Rgb {
  BYTE red, green, blue;
};

// Every pixel differs from its neighbours in each channel, so a swapped
// channel, a flipped picture or a lost row padding all show.
Rgb PixelAt(int x, int y) {
  return {static_cast<BYTE>(20 + 45 * x), static_cast<BYTE>(30 + 90 * y),
          static_cast<BYTE>(250 - 50 * x - 20 * y)};
}

int Fail(const char* what) {
  std::printf("error=%s (%lu)\n", what, GetLastError());
  return 2;
}

}  // namespace

int main() {
  const SIZE_T size = sizeof(BITMAPINFOHEADER) + kRowBytes * kHeight;
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, size);
  if (block == nullptr) return Fail("GlobalAlloc");
  auto* bytes = static_cast<BYTE*>(GlobalLock(block));
  BITMAPINFOHEADER header = {};
  header.biSize = sizeof header;
  header.biWidth = kWidth;
  header.biHeight = kHeight;  // positive: the last row is stored first
  header.biPlanes = 1;
  header.biBitCount = 24;
  header.biCompression = BI_RGB;
  header.biSizeImage = kRowBytes * kHeight;
  std::memcpy(bytes, &header, sizeof header);
  for (int y = 0; y < kHeight; ++y) {
    BYTE* row = bytes + sizeof header + (kHeight - 1 - y) * kRowBytes;
    for (int x = 0; x < kWidth; ++x) {
      const Rgb pixel = PixelAt(x, y);
      row[3 * x] = pixel.blue;  // stored blue, green, red
      row[3 * x + 1] = pixel.green;
      row[3 * x + 2] = pixel.red;
    }
  }
  GlobalUnlock(block);

  if (!OpenClipboard(nullptr)) return Fail("OpenClipboard");
  EmptyClipboard();
  const bool put = SetClipboardData(CF_DIB, block) != nullptr;
  CloseClipboard();
  if (!put) return Fail("SetClipboardData");  // the block is still ours

  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      const Rgb pixel = PixelAt(x, y);
      std::printf("pixel=%d,%d,%d,%d,%d\n", x, y, pixel.red, pixel.green,
                  pixel.blue);
    }
  }
  return 0;
}
