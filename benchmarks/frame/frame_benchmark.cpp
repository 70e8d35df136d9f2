// Times the demo's start-up and its full frame.
//
// Start-up: from the answer to the full-screen question (shown and answered
// No, as in the program) to the first frame on screen, on a fresh window in a
// fresh process (a copy of this program run as a child, so that nothing is
// warm but the files on disk): OpenDemoWindow,
// SetUpScene (fonts, loading screen, growth) and the first RenderFrame with
// its SwapBuffers. The font building and the growth are also timed alone.
//
// Frame: RenderFrame + SwapBuffers with all 20,000 particles revealed, next to
// a reference frame that draws the same 40,000 points with the same state and
// camera from GL 1.1 vertex arrays, alternating, in one window. Prints the
// medians and the ratio, and the allocations made while frames were drawn.
#include <windows.h>
#include <GL/gl.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "demo_window.h"
#include "frame_renderer.h"
#include "median.h"
#include "scene.h"
#include "simulation.h"
#include "text.h"

// Counts every allocation of the program, to show that a frame makes none.
namespace {
std::atomic<long> AllocationCount{0};
}  // namespace

void* operator new(size_t size) {
  ++AllocationCount;
  if (void* block = std::malloc(size == 0 ? 1 : size)) return block;
  throw std::bad_alloc();
}
void* operator new[](size_t size) { return operator new(size); }
void operator delete(void* block) noexcept { std::free(block); }
void operator delete[](void* block) noexcept { std::free(block); }
void operator delete(void* block, size_t) noexcept { std::free(block); }
void operator delete[](void* block, size_t) noexcept { std::free(block); }

namespace {

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

const char StartUpChildFlag[] = "--start-up-child";

bool OpenWindow() {
  return OpenDemoWindow("Diffusion-Limited Aggregation", DemoFrameWidth,
                        DemoFrameHeight, 32, false);
}

// Answers the program's opening question No as soon as its box is up.
DWORD WINAPI AnswerQuestionNo(LPVOID) {
  for (int tries = 0; tries < 5000; ++tries) {
    HWND box = FindWindowA("#32770", "Diffusion-Limited Aggregation");
    if (box != nullptr) {
      PostMessageA(box, WM_COMMAND, MAKEWPARAM(IDNO, BN_CLICKED), 0);
      return 0;
    }
    Sleep(1);
  }
  return 1;
}

// Child: one cold start-up, printed as one line of seconds:
// open set-up first-frame fonts outlines growth
// As in the program, the question box is the process's first window, and the
// clock starts when it has been answered.
int RunStartUpChild() {
  HANDLE answerer = CreateThread(nullptr, 0, AnswerQuestionNo, nullptr, 0, nullptr);
  MessageBoxA(nullptr, "Would you like to run in fullscreen mode?",
              "Diffusion-Limited Aggregation", MB_YESNO | MB_ICONQUESTION);
  if (answerer != nullptr) {
    WaitForSingleObject(answerer, INFINITE);
    CloseHandle(answerer);
  }
  Clock::time_point start = Clock::now();
  if (!OpenWindow()) return 1;
  const double open = SecondsSince(start);

  start = Clock::now();
  SetUpScene();
  const double setUp = SecondsSince(start);

  start = Clock::now();
  RenderFrame();
  SwapBuffers(WindowContext.deviceContext);
  glFinish();
  const double firstFrame = SecondsSince(start);

  // The two big parts of the set-up again, alone, in the same context; and
  // the outline face alone (255 glyphs at deviation 0.0), the costly half of
  // the fonts where Wine tessellates every curve.
  start = Clock::now();
  BuildFonts(WindowContext.deviceContext, "Georgia");
  const double fonts = SecondsSince(start);
  const GLuint outlineLists = glGenLists(256);
  HFONT font = CreateFontA(51, 0, 0, 0, FW_THIN, FALSE, FALSE, FALSE, ANSI_CHARSET,
                           OUT_TT_PRECIS, CLIP_DEFAULT_PRECIS, ANTIALIASED_QUALITY, 0,
                           "Georgia");
  HGDIOBJ previousFont = SelectObject(WindowContext.deviceContext, font);
  static GLYPHMETRICSFLOAT metrics[256];
  start = Clock::now();
  wglUseFontOutlinesA(WindowContext.deviceContext, 0, 255, outlineLists, 0.0f, 0.0f,
                      WGL_FONT_POLYGONS, metrics);
  const double outlines = SecondsSince(start);
  SelectObject(WindowContext.deviceContext, previousFont);
  DeleteObject(font);
  ReleaseParticleArrays();
  start = Clock::now();
  GrowCluster();
  const double growth = SecondsSince(start);

  std::printf("%.6f %.6f %.6f %.6f %.6f %.6f\n", open, setUp, firstFrame, fonts, outlines,
              growth);
  std::fflush(stdout);
  // Leave without closing: the process end releases everything, and closing
  // a managed window costs Wine two seconds under Xvfb without a window
  // manager.
  ExitProcess(0);
  return 0;
}

// Runs this program as a start-up child and reads its line of figures.
bool RunChild(const char* exePath, double figures[6]) {
  SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
  HANDLE readEnd = nullptr, writeEnd = nullptr;
  if (!CreatePipe(&readEnd, &writeEnd, &inherit, 0)) return false;
  SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);

  std::string commandLine = std::string("\"") + exePath + "\" " + StartUpChildFlag;
  STARTUPINFOA startUp = {};
  startUp.cb = sizeof startUp;
  startUp.dwFlags = STARTF_USESTDHANDLES;
  startUp.hStdOutput = writeEnd;
  startUp.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  startUp.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  PROCESS_INFORMATION process = {};
  const BOOL started = CreateProcessA(nullptr, &commandLine[0], nullptr, nullptr, TRUE,
                                      0, nullptr, nullptr, &startUp, &process);
  CloseHandle(writeEnd);
  if (!started) {
    CloseHandle(readEnd);
    return false;
  }
  std::string output;
  char chunk[256];
  DWORD got = 0;
  while (ReadFile(readEnd, chunk, sizeof chunk, &got, nullptr) && got > 0)
    output.append(chunk, got);
  CloseHandle(readEnd);
  WaitForSingleObject(process.hProcess, INFINITE);
  CloseHandle(process.hProcess);
  CloseHandle(process.hThread);
  return std::sscanf(output.c_str(), "%lf %lf %lf %lf %lf %lf", &figures[0], &figures[1],
                     &figures[2], &figures[3], &figures[4], &figures[5]) == 6;
}

void MeasureStartUp(int repetitions) {
  char exePath[MAX_PATH];
  GetModuleFileNameA(nullptr, exePath, MAX_PATH);
  std::vector<double> open, setUp, firstFrame, fonts, outlines, growth, toFirstFrame,
      answerToFrame;
  for (int i = 0; i < repetitions; ++i) {
    double f[6];
    if (!RunChild(exePath, f)) {
      std::printf("  start-up child %d failed\n", i);
      continue;
    }
    open.push_back(f[0]);
    setUp.push_back(f[1]);
    firstFrame.push_back(f[2]);
    fonts.push_back(f[3]);
    outlines.push_back(f[4]);
    growth.push_back(f[5]);
    toFirstFrame.push_back(f[1] + f[2]);
    answerToFrame.push_back(f[0] + f[1] + f[2]);
    std::printf("  run %d: open %.1f ms, set-up %.1f ms, first frame %.1f ms\n", i + 1,
                f[0] * 1e3, f[1] * 1e3, f[2] * 1e3);
  }
  std::printf("start-up, fresh process each (%zu runs, medians)\n", setUp.size());
  std::printf("  OpenDemoWindow (windowed, answered)  %8.1f ms\n", Median(open) * 1e3);
  std::printf("  SetUpScene                           %8.1f ms\n", Median(setUp) * 1e3);
  std::printf("    of which BuildFonts (timed alone)  %8.1f ms\n", Median(fonts) * 1e3);
  std::printf("      of which the outline face        %8.1f ms\n", Median(outlines) * 1e3);
  std::printf("    of which GrowCluster (alone)       %8.1f ms\n", Median(growth) * 1e3);
  std::printf("  first RenderFrame + SwapBuffers      %8.1f ms\n", Median(firstFrame) * 1e3);
  std::printf("  SetUpScene + first frame             %8.1f ms\n", Median(toFirstFrame) * 1e3);
  std::printf("  answer to first frame, with the open %8.1f ms\n", Median(answerToFrame) * 1e3);
}

// The reference: the same points, colours, state and camera as a full frame,
// sent as two glDrawArrays calls over arrays prepared once.
class ReferenceFrame {
 public:
  explicit ReferenceFrame(float t) {
    const float revealed = t * 200.0f;
    const int count = std::min(static_cast<int>(revealed), ParticleCount);
    const float newestFraction = revealed - static_cast<float>(count);
    count_ = count;
    positions_.resize(static_cast<size_t>(count) * 3);
    coreColours_.resize(static_cast<size_t>(count) * 4);
    haloColours_.resize(static_cast<size_t>(count) * 4);
    const ParticleArraysRecord& p = ParticleArrays;
    for (int i = 0; i < count; ++i) {
      positions_[i * 3 + 0] = p.X[i];
      positions_[i * 3 + 1] = p.Y[i];
      positions_[i * 3 + 2] = p.Z[i];
      float core = p.A[i];
      if (i == count - 1) core = newestFraction * core;
      core = std::min(1.0f, core * 1.5f);
      const float halo = static_cast<float>(p.A[i] * 0.3);
      const float rgb[3] = {p.R[i], p.G[i], p.B[i]};
      for (int c = 0; c < 3; ++c) coreColours_[i * 4 + c] = haloColours_[i * 4 + c] = rgb[c];
      coreColours_[i * 4 + 3] = core;
      haloColours_[i * 4 + 3] = halo;
    }
  }

  void Draw(float t) const {
    glLineWidth(1.0f);
    glDepthMask(GL_TRUE);
    glEnable(GL_DEPTH_TEST);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glLoadIdentity();
    glBlendFunc(GL_SRC_ALPHA, GL_ONE);
    glFogf(GL_FOG_START, 15.0f);
    glFogf(GL_FOG_END, 150.0f);
    glEnable(GL_BLEND);
    glEnable(GL_FOG);
    glDisable(GL_DEPTH_TEST);
    glTranslatef(0.0f, 0.0f, static_cast<GLfloat>(std::sin(t * 0.067) * 10.0 - 70.0));
    glRotatef(t, 0.0f, 1.0f, 0.0f);
    glRotatef(static_cast<GLfloat>(std::sin(t * 0.021) * 10.0), 1.0f, 0.0f, 0.0f);
    glRotatef(static_cast<GLfloat>(std::sin(t * 0.034) * 8.0), 0.0f, 0.0f, 1.0f);

    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_COLOR_ARRAY);
    glVertexPointer(3, GL_FLOAT, 0, positions_.data());
    glPointSize(5.0f);
    glColorPointer(4, GL_FLOAT, 0, coreColours_.data());
    glDrawArrays(GL_POINTS, 0, count_);
    glPointSize(15.0f);
    glColorPointer(4, GL_FLOAT, 0, haloColours_.data());
    glDrawArrays(GL_POINTS, 0, count_);
    glDisableClientState(GL_COLOR_ARRAY);
    glDisableClientState(GL_VERTEX_ARRAY);

    glDisable(GL_BLEND);
    glDisable(GL_FOG);
    glEnable(GL_DEPTH_TEST);
  }

 private:
  int count_ = 0;
  std::vector<GLfloat> positions_, coreColours_, haloColours_;
};

int MeasureFrames(int frames) {
  if (!OpenWindow()) {
    std::printf("frame: the window could not be opened\n");
    return 1;
  }
  SetUpScene();

  // All revealed: from t = 100.1 on, n stays 20,000. The clock of the
  // reference follows the demo's, so both draw the same view.
  const float fullRevealTime = 100.1f;
  const ReferenceFrame reference(fullRevealTime);
  AnimationTime = fullRevealTime;
  for (int warmUp = 0; warmUp < 5; ++warmUp) {  // shaders compiled, caches warm
    const float t = AnimationTime;
    RenderFrame();
    SwapBuffers(WindowContext.deviceContext);
    reference.Draw(t);
    SwapBuffers(WindowContext.deviceContext);
  }
  glFinish();

  std::vector<double> demo, ref;
  demo.reserve(frames);
  ref.reserve(frames);
  long demoAllocations = 0;
  for (int i = 0; i < frames; ++i) {
    const float t = AnimationTime;
    const long allocationsBefore = AllocationCount;
    Clock::time_point start = Clock::now();
    RenderFrame();
    SwapBuffers(WindowContext.deviceContext);
    glFinish();
    demo.push_back(SecondsSince(start));
    demoAllocations += AllocationCount - allocationsBefore;

    start = Clock::now();
    reference.Draw(t);
    SwapBuffers(WindowContext.deviceContext);
    glFinish();
    ref.push_back(SecondsSince(start));
  }
  const double demoMedian = Median(demo);
  const double refMedian = Median(ref);
  std::printf("full-reveal frame, 20,000 particles x 2 passes (%d frames each, medians)\n",
              frames);
  std::printf("  RenderFrame + SwapBuffers (immediate mode) %8.2f ms\n", demoMedian * 1e3);
  std::printf("  reference: same points, vertex arrays      %8.2f ms\n", refMedian * 1e3);
  std::printf("  ratio demo / reference                     %8.3f\n", demoMedian / refMedian);
  std::printf("  allocations while drawing the demo frames  %8ld\n", demoAllocations);
  CloseDemoWindow();
  ReleaseScene();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], StartUpChildFlag) == 0) return RunStartUpChild();
  const int startUps = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
  const int frames = argc > 2 ? std::max(1, std::atoi(argv[2])) : 41;
  std::printf("frame benchmark\n");
  MeasureStartUp(startUps);
  std::fflush(stdout);
  return MeasureFrames(frames);
}
