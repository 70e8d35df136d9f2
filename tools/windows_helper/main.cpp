// The Windows half of the end-to-end tests and of scripts/demo.sh: one
// console program with a mode per job, started under Wine beside the
// programs it drives. Each mode reports what it saw as "key=value" lines
// (report.h) and exits 0, or reports "error=..." and exits 2 when what it
// waited for did not come.
//
// aggregation_demo.exe:
//   launch DEMO_EXE yes|no [--hold-loading]
//       Starts the demo, answers its question (yes: full screen; taking the
//       offered window if full screen is refused) and follows commands on
//       standard input until the demo ends. Reports, in this order:
//         started=PID answered=yes|no [refused=1] window=L,T,R,B (the client
//         area on screen) screen=WxH ready=1 (its loop takes messages), then
//         released=1, closing=1 and exit=N as they happen.
//       Commands, one per line: "release" lets a held demo draw; "close"
//       posts WM_CLOSE and waits for the end. The end of the input counts as
//       "close", so a script that dies takes the demo with it.
//       --hold-loading tells the window it was minimised as soon as it
//       exists, so the loading screen stays up until "release".
//   answer CAPTION yes|no|ok TIMEOUT_MS   reads a box (report.h), answers it
//   window TIMEOUT_MS                     the demo's window: style, frame, ...
//   hold TIMEOUT_MS                       keeps the loading screen up
//   watch TIMEOUT_MS LINGER_MS            the display after the window is gone
//   display                               the display mode and screen size
//   cursor                                whether the cursor shows
//   ping TIMEOUT_MS                       whether the demo takes messages
//   post MESSAGE WPARAM LPARAM            posts a message to the demo's window
//   tap VIRTUAL_KEY                       a key's press and release, queued
//   kill PROCESS_ID                       ends a Windows process
//
// The clipboard and bitmap files:
//   fill WHAT                  puts a bitmap variant (or WHAT as listed in
//                              clipboard_modes.cpp) on the clipboard
//   clipboard                  the clipboard's change count (sequence=N) and
//                              the formats it offers
//   run-saver --saver EXE --tail FILE [--fill WHAT] [--hold-clipboard]
//             [--hold-file PATH] [--probe-file PATH] [--timeout-ms N]
//             [--await-format NAME --after-sequence N]
//                              runs clipboard_saver.exe and answers its boxes
//   variants FOLDER            writes every bitmap variant as a bitmap file
//                              with WriteBitmapFile, beside its pixels
#include <cstdio>
#include <cstring>

#include "modes.h"
#include "report.h"

namespace {

struct Mode {
  const char* name;
  const char* arguments;  // for the usage text
  size_t fewest;          // arguments after the name
  size_t most;
  int (*run)(const Arguments&);
};

constexpr size_t kAny = 64;

const Mode kModes[] = {
    {"launch", "DEMO_EXE yes|no [--hold-loading]", 2, 3, LaunchDemo},
    {"answer", "CAPTION yes|no|ok TIMEOUT_MS", 3, 3, AnswerBox},
    {"window", "TIMEOUT_MS", 1, 1, DescribeWindow},
    {"hold", "TIMEOUT_MS", 1, 1, HoldLoadingScreen},
    {"watch", "TIMEOUT_MS LINGER_MS", 2, 2, WatchDemoEnd},
    {"display", "", 0, 0, DescribeDisplay},
    {"cursor", "", 0, 0, DescribeCursor},
    {"ping", "TIMEOUT_MS", 1, 1, PingDemo},
    {"post", "MESSAGE WPARAM LPARAM", 3, 3, PostToDemo},
    {"tap", "VIRTUAL_KEY", 1, 1, TapKey},
    {"kill", "PROCESS_ID", 1, 1, KillProcess},
    {"fill", "WHAT", 1, 1, FillClipboardMode},
    {"clipboard", "", 0, 0, DescribeClipboard},
    {"run-saver",
     "--saver EXE --tail FILE [--fill WHAT] [--hold-clipboard] "
     "[--hold-file PATH] [--probe-file PATH] [--timeout-ms N] "
     "[--await-format NAME --after-sequence N]",
     4, kAny, RunSaver},
    {"variants", "FOLDER", 1, 1, WriteVariants},
};

int Usage() {
  for (const Mode& mode : kModes) {
    std::fprintf(stderr, "%s windows_helper %s %s\n",
                 &mode == kModes ? "usage:" : "      ", mode.name,
                 mode.arguments);
  }
  return kHelperUsage;
}

// UTF-8 text as the system's Unicode (UTF-16).
std::wstring Widened(const std::string& utf8) {
  if (utf8.empty()) return std::wstring();
  const int length = static_cast<int>(utf8.size());
  const int chars =
      MultiByteToWideChar(CP_UTF8, 0, utf8.data(), length, nullptr, 0);
  std::wstring wide(static_cast<size_t>(chars), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), length, &wide[0], chars);
  return wide;
}

}  // namespace

bool StartProgram(const std::string& exe, const std::string& tail,
                  PROCESS_INFORMATION* started) {
  // The program gets its command line as Unicode, so that a path in any
  // language reaches it intact. CreateProcess may write into the command
  // line, so it gets a copy.
  const std::wstring program = Widened(exe);
  std::wstring commandLine = L"\"" + program + L"\"" + Widened(tail);
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  return CreateProcessW(program.c_str(), &commandLine[0], nullptr, nullptr,
                        FALSE, 0, nullptr, nullptr, &startup,
                        started) != FALSE;
}

int main(int argc, char** argv) {
  if (argc < 2) return Usage();
  const Arguments args(argv + 2, argv + argc);
  for (const Mode& mode : kModes) {
    if (std::strcmp(argv[1], mode.name) != 0) continue;
    if (args.size() < mode.fewest || args.size() > mode.most) return Usage();
    const int status = mode.run(args);
    return status == kHelperUsage ? Usage() : status;
  }
  return Usage();
}
