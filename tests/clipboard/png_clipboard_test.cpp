// The saver on the desktop's real clipboard with pictures offered as PNG, as
// browsers and the X clipboard offer them: the PNGs are made with the
// system's imaging component, put on the clipboard beside or without a
// CF_DIB, and the saved file is compared byte for byte with the bitmap file
// the pixels must give; a PNG that does not decode is refused with a box.
#include <gtest/gtest.h>
#include <objbase.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "dib_fixtures.h"
#include "save_clipboard.h"
#include "system_clipboard.h"

namespace {

// One pixel as the imaging component lays it out: blue, green, red, alpha.
struct Bgra {
  BYTE blue, green, red, alpha;
};

// A small picture, top row first; 5 pixels wide, so that 24-bit rows need
// a byte of padding.
struct Picture {
  UINT width;
  UINT height;
  std::vector<Bgra> pixels;
};

Picture MakePicture(UINT width, UINT height,
                    const std::function<BYTE(UINT x, UINT y)>& alpha) {
  Picture picture{width, height, {}};
  for (UINT y = 0; y < height; ++y) {
    for (UINT x = 0; x < width; ++x) {
      picture.pixels.push_back({static_cast<BYTE>(40 * x + 1),
                                static_cast<BYTE>(70 * y + 2),
                                static_cast<BYTE>(13 * x * y + 3),
                                alpha(x, y)});
    }
  }
  return picture;
}

const Picture kOpaque = MakePicture(5, 3, [](UINT, UINT) { return 0xFF; });
// Alpha from fully clear to nearly opaque, under colours that must survive
// unmultiplied.
const Picture kTranslucent = MakePicture(5, 3, [](UINT x, UINT y) {
  return static_cast<BYTE>((x + 5 * y) * 18);
});

// The bitmap file the saver must write for `picture`: a 40-byte info header
// and bottom-up rows, 24-bit padded to 32-bit words or 32-bit with alpha.
Bytes BitmapFileOf(const Picture& picture, WORD bitCount) {
  const size_t rowBytes = (picture.width * bitCount + 31) / 32 * 4;
  Bytes bits(rowBytes * picture.height, 0);
  for (UINT y = 0; y < picture.height; ++y) {
    BYTE* row = bits.data() + rowBytes * (picture.height - 1 - y);
    for (UINT x = 0; x < picture.width; ++x) {
      const Bgra& p = picture.pixels[y * picture.width + x];
      BYTE* stored = row + x * bitCount / 8;
      stored[0] = p.blue;
      stored[1] = p.green;
      stored[2] = p.red;
      if (bitCount == 32) stored[3] = p.alpha;
    }
  }
  const Bytes dib = Concat(
      {InfoHeader({static_cast<LONG>(picture.width),
                   static_cast<LONG>(picture.height), bitCount, BI_RGB, 0,
                   static_cast<DWORD>(bits.size())}),
       bits});
  return Concat({{'B', 'M'},
                 Dwords({static_cast<DWORD>(14 + dib.size()), 0, 54}),
                 dib});
}

// COM for the test's thread, so that the saver's decoding meets a thread
// that already has COM.
class ComForThisThread {
 public:
  ComForThisThread()
      : initialised_(SUCCEEDED(CoInitializeEx(nullptr,
                                              COINIT_APARTMENTTHREADED))) {}
  ~ComForThisThread() {
    if (initialised_) CoUninitialize();
  }
  ComForThisThread(const ComForThisThread&) = delete;
  ComForThisThread& operator=(const ComForThisThread&) = delete;

 private:
  bool initialised_;
};

// `picture` as a PNG: 8-bit RGB when it is opaque, RGBA otherwise.
Bytes PngOf(const Picture& picture) {
  const BYTE* bgra = &picture.pixels[0].blue;
  bool opaque = true;
  for (const Bgra& p : picture.pixels) opaque = opaque && p.alpha == 0xFF;
  if (!opaque) {
    return EncodePng(picture.width, picture.height,
                     GUID_WICPixelFormat32bppBGRA, 4 * picture.width, bgra);
  }
  const UINT stride = (3 * picture.width + 3) / 4 * 4;
  Bytes bgr(stride * picture.height, 0);
  for (size_t i = 0; i < picture.pixels.size(); ++i) {
    const size_t at = i / picture.width * stride + i % picture.width * 3;
    bgr[at] = bgra[4 * i];
    bgr[at + 1] = bgra[4 * i + 1];
    bgr[at + 2] = bgra[4 * i + 2];
  }
  return EncodePng(picture.width, picture.height, GUID_WICPixelFormat24bppBGR,
                   stride, bgr.data());
}

// A PNG of a 12000 x 12000 black-and-white picture: a few kilobytes, but
// 576 MB once decoded at 32 bits per pixel.
Bytes HugePng() {
  constexpr UINT kSide = 12000;
  const Bytes zeros(kSide / 8 * kSide, 0);
  return EncodePng(kSide, kSide, GUID_WICPixelFormatBlackWhite, kSide / 8,
                   zeros.data());
}

// `png` with one byte of its header's checksum changed.
Bytes WithBadChecksum(Bytes png) {
  constexpr size_t kHeaderChecksum = 8 + 8 + 13;  // signature, length, type
  png[kHeaderChecksum] ^= 0x55;
  return png;
}

UINT PngFormat() { return RegisterClipboardFormatA("PNG"); }

// Puts `offers` (format, bytes) on the clipboard, owned by a hidden window
// of the test's: a clipboard emptied with no owner takes no data.
class ClipboardOffer {
 public:
  explicit ClipboardOffer(const std::vector<std::pair<UINT, Bytes>>& offers)
      : window_(CreateWindowExA(0, "STATIC", "png clipboard test", 0, 0, 0,
                                0, 0, nullptr, nullptr,
                                GetModuleHandleA(nullptr), nullptr)) {
    if (!OpenClipboard(window_)) {
      ADD_FAILURE() << "the clipboard could not be opened to fill it";
      return;
    }
    EmptyClipboard();
    for (const auto& [format, bytes] : offers) {
      EXPECT_TRUE(SetClipboardData(format, BlockWith(bytes)) != nullptr)
          << "format " << format;
    }
    CloseClipboard();
  }
  ~ClipboardOffer() {
    if (OpenClipboard(window_)) {
      EmptyClipboard();
      CloseClipboard();
    }
    DestroyWindow(window_);
  }
  ClipboardOffer(const ClipboardOffer&) = delete;
  ClipboardOffer& operator=(const ClipboardOffer&) = delete;

 private:
  HWND window_;
};

// The boxes and reports the user would see, one line each.
class RecordingReporter : public SaveReporter {
 public:
  void ShowClipboardTrouble(const char* text) override {
    seen.push_back(std::string("box: ") + text);
  }
  void ReportFileTrouble(const std::string& path, const CFileException&,
                         BOOL) override {
    seen.push_back("file report: " + path);
  }
  std::vector<std::string> seen;
};

struct PngCase {
  const char* name;
  std::vector<std::pair<UINT, Bytes>> offers;
  int status;
  std::vector<std::string> seen;
  Bytes file;  // what the output holds afterwards; empty: an empty file
};

TEST(PngClipboard, SavedDecodedRefusedOrPassedOverForCfDib) {
  ComForThisThread com;
  const Bytes opaquePng = PngOf(kOpaque);
  const Bytes translucentPng = PngOf(kTranslucent);
  ASSERT_FALSE(opaquePng.empty());
  ASSERT_FALSE(translucentPng.empty());
  const Bytes cutPng(opaquePng.begin(),
                     opaquePng.begin() + opaquePng.size() / 2);
  const Bytes notPng = Concat({{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'},
                               Bytes(64, 0x5A)});
  const Bytes text = {'n', 'o', ' ', 'p', 'i', 'c', 't', 'u', 'r', 'e', 0};
  const UINT png = PngFormat();
  // A CF_DIB that is not what the PNG beside it decodes to: the picture with
  // alpha as a 32-bit bitmap, where the opaque PNG gives a 24-bit one.
  const Bytes dibFile = BitmapFileOf(kTranslucent, 32);
  const Bytes dib(dibFile.begin() + 14, dibFile.end());

  const PngCase cases[] = {
      {"opaque PNG saved as 24-bit", {{png, opaquePng}}, kBitmapSaved, {},
       BitmapFileOf(kOpaque, 24)},
      {"PNG with alpha saved as 32-bit", {{png, translucentPng}},
       kBitmapSaved, {}, BitmapFileOf(kTranslucent, 32)},
      {"CF_DIB beside a PNG saved as it is", {{png, opaquePng}, {CF_DIB, dib}},
       kBitmapSaved, {}, dibFile},
      {"refused CF_DIB passed over for the PNG beside it",
       {{CF_DIB, Padded(CoreHeader(5, 3, 24), 48)}, {png, opaquePng}},
       kBitmapSaved, {}, BitmapFileOf(kOpaque, 24)},
      {"PNG with the header of a PNG and no picture refused",
       {{png, notPng}}, kBitmapRefused, {"box: Clipboard error!"}, {}},
      {"PNG cut in half refused", {{png, cutPng}}, kBitmapRefused,
       {"box: Clipboard error!"}, {}},
      {"PNG with a bad checksum refused", {{png, WithBadChecksum(opaquePng)}},
       kBitmapRefused, {"box: Clipboard error!"}, {}},
      {"PNG too large to decode refused", {{png, HugePng()}}, kBitmapRefused,
       {"box: Clipboard error!"}, {}},
      {"text only", {{CF_TEXT, text}}, kNoBitmap, {"box: Clipboard error!"},
       {}},
  };
  for (const PngCase& c : cases) {
    SCOPED_TRACE(c.name);
    TemporaryFile out("png_clipboard");
    out.Fill({'o', 'l', 'd'});
    ClipboardOffer offer(c.offers);
    CFile file;
    SystemClipboard clipboard;
    RecordingReporter reporter;
    EXPECT_EQ(SaveClipboardToFile(out.path(), file, clipboard, reporter),
              c.status);
    EXPECT_EQ(reporter.seen, c.seen);
    EXPECT_EQ(out.Contents(), c.file);
  }
}

}  // namespace
