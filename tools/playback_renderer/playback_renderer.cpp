// Renders the demo's playback off screen, frame by frame, and writes the
// frames to standard output as raw video for an encoder (scripts/demo.sh
// --render pipes them into ffmpeg). Frame k is the k-th frame the demo draws
// after its set-up, whatever this machine's speed.
//
//   playback_renderer [--start K] [--frames N] [--on-screen]
//
// --start K begins with frame K of the playback (0, the first, by default):
// the frames before it are passed over without being drawn.
// Standard output: N frames of 1024 x 768 pixels, each 4 bytes (blue, green,
// red, and an alpha to be ignored), top row first, nothing else. Standard error: a line of progress every two seconds
// ("render: frame K of N, F frames/s, S s left") and one at the end.
// --on-screen draws the frames in a 1024 x 768 window on the screen and swaps
// each one to it, as the demo does, and writes nothing: the demo's own cost
// of a frame, which the render benchmark compares with.
//
// Exit status: 0 all frames written; 1 the off-screen context could not be
// made (the failing step is named); 2 the output was closed early (the
// encoder stopped); 64 a bad command line.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "offscreen_playback.h"

namespace {

enum ExitStatus {
  kAllFramesWritten = 0,
  kNoContext = 1,
  kOutputClosed = 2,
  kBadCommandLine = 64,
};

constexpr long kMaxFrames = 10000000;
constexpr DWORD kProgressIntervalMs = 2000;

struct Options {
  long start = 0;
  long frames = 1001;
  bool onScreen = false;
};

// A whole number from `least` to kMaxFrames.
bool ParseCount(const char* text, long least, long* count) {
  char* end = nullptr;
  *count = std::strtol(text, &end, 10);
  return end != text && *end == '\0' && *count >= least && *count <= kMaxFrames;
}

bool ParseOptions(int argc, char** argv, Options* options) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--on-screen") == 0) {
      options->onScreen = true;
    } else if (std::strcmp(argv[i], "--frames") == 0 && i + 1 < argc) {
      if (!ParseCount(argv[++i], 1, &options->frames)) return false;
    } else if (std::strcmp(argv[i], "--start") == 0 && i + 1 < argc) {
      if (!ParseCount(argv[++i], 0, &options->start)) return false;
    } else {
      return false;
    }
  }
  return true;
}

// All of `bytes` to standard output, or false once the reader has gone.
bool WriteAll(HANDLE output, const unsigned char* bytes, size_t count) {
  while (count > 0) {
    DWORD written = 0;
    const DWORD chunk = count > 1u << 20 ? 1u << 20 : static_cast<DWORD>(count);
    if (!WriteFile(output, bytes, chunk, &written, nullptr) || written == 0)
      return false;
    bytes += written;
    count -= written;
  }
  return true;
}

void ReportProgress(long done, long total, DWORD startedMs) {
  const double seconds = (GetTickCount() - startedMs) / 1000.0;
  const double rate = seconds > 0 ? done / seconds : 0.0;
  const double left = rate > 0 ? (total - done) / rate : 0.0;
  std::fprintf(stderr, "render: frame %ld of %ld, %.1f frames/s, %.0f s left\n",
               done, total, rate, left);
  std::fflush(stderr);
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!ParseOptions(argc, argv, &options)) {
    std::fprintf(stderr,
                 "usage: playback_renderer [--start K] [--frames N] [--on-screen]\n"
                 "  (K from 0, N from 1, both up to %ld)\n",
                 kMaxFrames);
    return kBadCommandLine;
  }

  OffscreenPlayback playback(options.onScreen
                                 ? OffscreenPlayback::Target::Screen
                                 : OffscreenPlayback::Target::Offscreen);
  if (!playback.FailureStep().empty()) {
    std::fprintf(stderr, "render: no off-screen rendering context: %s failed\n",
                 playback.FailureStep().c_str());
    return kNoContext;
  }
  playback.SetUp();
  playback.SkipFrames(options.start);

  const HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
  std::vector<unsigned char> frame;
  const DWORD started = GetTickCount();
  DWORD lastReport = started;
  for (long k = 0; k < options.frames; ++k) {
    if (options.onScreen) {
      playback.RenderAndSwapNextFrame();
    } else {
      playback.RenderNextFrame(frame);
      if (!WriteAll(output, frame.data(), frame.size())) {
        std::fprintf(stderr, "render: the output was closed after %ld frames\n",
                     k);
        return kOutputClosed;
      }
    }
    if (GetTickCount() - lastReport >= kProgressIntervalMs) {
      lastReport = GetTickCount();
      ReportProgress(k + 1, options.frames, started);
    }
  }
  const double seconds = (GetTickCount() - started) / 1000.0;
  std::fprintf(stderr, "render: %ld frames in %.2f s, %.2f frames/s\n",
               options.frames, seconds,
               seconds > 0 ? options.frames / seconds : 0.0);
  return kAllFramesWritten;
}
