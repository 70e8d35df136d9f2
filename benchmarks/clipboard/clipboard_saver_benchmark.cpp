// Saving a 4096 x 4096 32-bit clipboard bitmap with clipboard_saver.exe,
// against copying a file of the same size, both as processes of their own.
// Prints the medians of the wall times, their ratio (goal: 1.5 or below), and
// the saver's peak memory beyond what it needs for a 1 x 1 bitmap, in copies
// of the bitmap (goal: at most 2, the clipboard's own block and one copy).
// Also timed: a process that only opens the clipboard and takes the bitmap's
// handle, the part of the saver's time that the platform's clipboard decides.
//
// Usage: clipboard_saver_benchmark [SAVER_EXE]
//   (default: the clipboard_saver.exe of this build)
#include <windows.h>
#include <psapi.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "median.h"
#include "wine_path.h"

namespace {

constexpr LONG kSide = 4096;
constexpr DWORD kPixelBytes = kSide * kSide * 4;
constexpr DWORD kDibBytes = sizeof(BITMAPINFOHEADER) + kPixelBytes;
constexpr DWORD kFileBytes = 14 + kDibBytes;  // what the saver writes
constexpr int kTimedRuns = 7;
constexpr int kMemoryRuns = 3;

double Milliseconds(const LARGE_INTEGER& from, const LARGE_INTEGER& to) {
  LARGE_INTEGER frequency;
  QueryPerformanceFrequency(&frequency);
  return 1000.0 * static_cast<double>(to.QuadPart - from.QuadPart) /
         static_cast<double>(frequency.QuadPart);
}

void PumpMessages() {
  MSG message;
  while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
    DispatchMessageA(&message);
  }
}

// A movable block holding a 32-bit bottom-up DIB with every pixel different.
HGLOBAL MakeDib(LONG side) {
  const SIZE_T pixels = static_cast<SIZE_T>(side) * side;
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT,
                              sizeof(BITMAPINFOHEADER) + pixels * 4);
  if (!block) return nullptr;
  auto* header = static_cast<BITMAPINFOHEADER*>(GlobalLock(block));
  header->biSize = sizeof(BITMAPINFOHEADER);
  header->biWidth = side;
  header->biHeight = side;
  header->biPlanes = 1;
  header->biBitCount = 32;
  header->biCompression = BI_RGB;
  auto* bits = reinterpret_cast<DWORD*>(header + 1);
  for (SIZE_T i = 0; i < pixels; ++i) bits[i] = static_cast<DWORD>(i * 2654435761u) & 0xFFFFFF;
  GlobalUnlock(block);
  return block;
}

bool PutOnClipboard(HWND owner, HGLOBAL dib) {
  if (!OpenClipboard(owner)) return false;
  EmptyClipboard();
  const bool set = SetClipboardData(CF_DIB, dib) != nullptr;
  CloseClipboard();
  return set;
}

struct ChildRun {
  bool started = false;
  DWORD exitCode = 0;
  double milliseconds = 0;
  SIZE_T peakWorkingSet = 0;  // highest seen while it ran, when sampled
  SIZE_T peakPagefile = 0;
};

// Runs `commandLine` and waits for it. With `sample` the process's memory
// counters are read every millisecond: their peaks are gone once it ends.
ChildRun RunChild(const std::string& program, const std::string& commandLine,
                  bool sample) {
  ChildRun run;
  std::vector<char> line(commandLine.begin(), commandLine.end());
  line.push_back('\0');
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process = {};
  LARGE_INTEGER start, end;
  QueryPerformanceCounter(&start);
  if (!CreateProcessA(program.c_str(), line.data(), nullptr, nullptr, FALSE, 0,
                      nullptr, nullptr, &startup, &process)) {
    return run;
  }
  run.started = true;
  for (;;) {
    const DWORD waited = WaitForSingleObject(process.hProcess, sample ? 1 : 50);
    if (waited != WAIT_TIMEOUT) break;
    PumpMessages();  // the clipboard's owner stays responsive
    if (!sample) continue;
    PROCESS_MEMORY_COUNTERS counters = {};
    counters.cb = sizeof counters;
    if (GetProcessMemoryInfo(process.hProcess, &counters, sizeof counters)) {
      run.peakWorkingSet = std::max(run.peakWorkingSet, counters.PeakWorkingSetSize);
      run.peakPagefile = std::max(run.peakPagefile, counters.PeakPagefileUsage);
    }
  }
  QueryPerformanceCounter(&end);
  run.milliseconds = Milliseconds(start, end);
  GetExitCodeProcess(process.hProcess, &run.exitCode);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return run;
}

ULONGLONG FileLength(const std::string& path) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data)) return 0;
  return (static_cast<ULONGLONG>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

bool WriteFileOfLength(const std::string& path, DWORD length) {
  HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr,
                            CREATE_ALWAYS, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  std::vector<BYTE> chunk(1 << 20);
  for (size_t i = 0; i < chunk.size(); ++i) chunk[i] = static_cast<BYTE>(i * 31);
  DWORD left = length;
  bool ok = true;
  while (ok && left > 0) {
    const DWORD count = std::min<DWORD>(left, static_cast<DWORD>(chunk.size()));
    DWORD written = 0;
    ok = WriteFile(file, chunk.data(), count, &written, nullptr) && written == count;
    left -= count;
  }
  CloseHandle(file);
  return ok;
}

double MiB(SIZE_T bytes) { return static_cast<double>(bytes) / (1 << 20); }

}  // namespace

int main(int argc, char** argv) {
  // The reference: this program started again to copy one file to another.
  if (argc == 4 && std::strcmp(argv[1], "copy") == 0) {
    return CopyFileA(argv[2], argv[3], FALSE) ? 0 : 1;
  }
  if (argc == 2 && std::strcmp(argv[1], "empty") == 0) return 0;
  // The floor: what every reader of the clipboard's bitmap pays.
  if (argc == 2 && std::strcmp(argv[1], "fetch") == 0) {
    if (!OpenClipboard(nullptr)) return 1;
    const bool got = GetClipboardData(CF_DIB) != nullptr;
    CloseClipboard();
    return got ? 0 : 1;
  }
  const std::string saver =
      argc > 1 ? argv[1] : WindowsPath(CLIPBOARD_SAVER_EXE);
  char self[MAX_PATH] = {};
  GetModuleFileNameA(nullptr, self, MAX_PATH);

  char tempFolder[MAX_PATH] = {};
  GetTempPathA(MAX_PATH, tempFolder);
  const std::string folder = std::string(tempFolder) + "clipboard_saver_bench_" +
                             std::to_string(GetCurrentProcessId());
  if (!CreateDirectoryA(folder.c_str(), nullptr)) {
    std::fprintf(stderr, "cannot create %s\n", folder.c_str());
    return 1;
  }
  const std::string saved = folder + "\\saved.bmp";
  const std::string source = folder + "\\source.bin";
  const std::string copied = folder + "\\copied.bin";
  const std::string saverLine = "\"" + saver + "\" " + saved;
  const std::string copyLine =
      "\"" + std::string(self) + "\" copy " + source + " " + copied;
  const std::string fetchLine = "\"" + std::string(self) + "\" fetch";
  const std::string emptyLine = "\"" + std::string(self) + "\" empty";

  HWND owner = CreateWindowExA(0, "STATIC", "benchmark clipboard owner", 0, 0,
                               0, 0, 0, nullptr, nullptr,
                               GetModuleHandleA(nullptr), nullptr);
  int status = 0;
  auto fail = [&](const char* what) {
    std::fprintf(stderr, "FAIL: %s\n", what);
    status = 1;
  };

  std::printf("clipboard_saver: a %ld x %ld x 32-bit clipboard bitmap, a %lu-byte file\n",
              kSide, kSide, static_cast<unsigned long>(kFileBytes));
  SIZE_T smallPeak = 0, bigPeak = 0, smallPagefile = 0, bigPagefile = 0;
  if (!WriteFileOfLength(source, kFileBytes)) fail("cannot write the source file");

  // Baseline memory: the same program saving a 1 x 1 bitmap.
  if (status == 0 && !PutOnClipboard(owner, MakeDib(1))) fail("cannot fill the clipboard");
  for (int i = 0; status == 0 && i < kMemoryRuns; ++i) {
    const ChildRun run = RunChild(saver, saverLine, true);
    if (!run.started || run.exitCode != 0) fail("the saver failed on a 1 x 1 bitmap");
    smallPeak = std::max(smallPeak, run.peakWorkingSet);
    smallPagefile = std::max(smallPagefile, run.peakPagefile);
  }

  if (status == 0 && !PutOnClipboard(owner, MakeDib(kSide))) fail("cannot fill the clipboard");
  for (int i = 0; status == 0 && i < kMemoryRuns; ++i) {
    const ChildRun run = RunChild(saver, saverLine, true);
    if (!run.started || run.exitCode != 0) fail("the saver failed");
    bigPeak = std::max(bigPeak, run.peakWorkingSet);
    bigPagefile = std::max(bigPagefile, run.peakPagefile);
  }
  // Take turns, so that every kind of run sees the same state of the machine.
  struct Timed {
    const char* what;
    const std::string* program;
    const std::string* line;
    const std::string* output;  // checked to hold the whole file, or null
    std::vector<double> times;
  };
  const std::string selfPath = self;
  Timed timed[] = {
      {"the saver", &saver, &saverLine, &saved, {}},
      {"the copy", &selfPath, &copyLine, &copied, {}},
      {"taking the clipboard's bitmap", &selfPath, &fetchLine, nullptr, {}},
      {"the empty process", &selfPath, &emptyLine, nullptr, {}},
  };
  for (int i = 0; status == 0 && i < kTimedRuns; ++i) {
    for (Timed& t : timed) {
      const ChildRun run = RunChild(*t.program, *t.line, false);
      if (!run.started || run.exitCode != 0 ||
          (t.output && FileLength(*t.output) != kFileBytes)) {
        fail(t.what);
        break;
      }
      t.times.push_back(run.milliseconds);
    }
  }

  if (status == 0) {
    const double save = Median(timed[0].times), copy = Median(timed[1].times),
                 fetch = Median(timed[2].times), empty = Median(timed[3].times);
    std::printf("  medians of %d runs, each a process of its own:\n", kTimedRuns);
    std::printf("  save with clipboard_saver.exe          %7.1f ms\n", save);
    std::printf("  copy a file of the same size           %7.1f ms (CopyFileA)\n", copy);
    std::printf("  ratio save / copy                      %7.2f    (goal 1.5 or below)\n",
                save / copy);
    // What any program that saves the clipboard's bitmap pays: starting,
    // and the platform's GetClipboardData; the rest is its own work.
    std::printf("  start an empty process                 %7.1f ms\n", empty);
    std::printf("  only take the clipboard's bitmap       %7.1f ms (OpenClipboard, "
                "GetClipboardData, CloseClipboard)\n", fetch);
    std::printf("  ratio save / (take + copy - start)     %7.2f    (against the "
                "least a saver must do)\n", save / (fetch + copy - empty));
    const double extra = MiB(bigPeak) - MiB(smallPeak);
    std::printf("  peak working set  %7.1f MiB, %7.1f MiB for a 1 x 1 bitmap: "
                "%.2f bitmaps more (goal 2 or fewer: the clipboard's own and one copy)\n",
                MiB(bigPeak), MiB(smallPeak), extra / MiB(kDibBytes));
    std::printf("  peak pagefile use %7.1f MiB, %7.1f MiB for a 1 x 1 bitmap: "
                "%.2f bitmaps more\n",
                MiB(bigPagefile), MiB(smallPagefile),
                (MiB(bigPagefile) - MiB(smallPagefile)) / MiB(kDibBytes));
  }

  PutOnClipboard(owner, MakeDib(1));  // give the clipboard's memory back
  DeleteFileA(saved.c_str());
  DeleteFileA(source.c_str());
  DeleteFileA(copied.c_str());
  RemoveDirectoryA(folder.c_str());
  DestroyWindow(owner);
  return status;
}
