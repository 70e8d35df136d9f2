// The demo's window, checked from outside: the class and the window that
// OpenDemoWindow leaves (styles, placement, rendering context, viewport), its
// failure paths with the message boxes answered from another thread, the
// window procedure's answers to each message, and CloseDemoWindow.
//
// The full-screen mode cannot be set on a bare X screen, so the tests of an
// accepted mode run in a child copy of this program inside a Wine virtual
// desktop larger than the mode (see FullscreenModeTest below).
#include <gtest/gtest.h>
#include <windows.h>
#include <GL/gl.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "demo_window.h"
#include "message_box_probe.h"

namespace {

const char kTitle[] = "Diffusion-Limited Aggregation";
constexpr int kWidth = 1024;
constexpr int kHeight = 768;
constexpr int kBits = 32;
constexpr DWORD kBoxTimeoutMs = 20000;

const char kRefusedModeText[] =
    "The requested fullscreen mode is not supported by your hardware.\n\n"
    "Run in windowed mode?";
const char kGiveUpText[] = "The demo hates you too.\n\nFace.";

struct DisplayMode {
  DWORD width, height, bits;
  bool operator==(const DisplayMode& other) const {
    return width == other.width && height == other.height &&
           bits == other.bits;
  }
};
std::ostream& operator<<(std::ostream& out, const DisplayMode& mode) {
  return out << mode.width << "x" << mode.height << "x" << mode.bits;
}

DisplayMode CurrentDisplayMode() {
  DEVMODEA mode = {};
  mode.dmSize = sizeof mode;
  EnumDisplaySettingsA(nullptr, ENUM_CURRENT_SETTINGS, &mode);
  return {mode.dmPelsWidth, mode.dmPelsHeight, mode.dmBitsPerPel};
}

// Switches the display to the demo's mode, as the demo does.
bool ChangeToDemoMode() {
  DEVMODEA mode = {};
  mode.dmSize = sizeof mode;
  mode.dmPelsWidth = kWidth;
  mode.dmPelsHeight = kHeight;
  mode.dmBitsPerPel = kBits;
  mode.dmFields = DM_BITSPERPEL | DM_PELSWIDTH | DM_PELSHEIGHT;
  return ChangeDisplaySettingsA(&mode, CDS_FULLSCREEN) == DISP_CHANGE_SUCCESSFUL;
}

// Tries the demo's mode for real and switches back at once when it is taken:
// Wine's CDS_TEST answer can disagree with the change itself (it accepts the
// mode on a bare X screen after a virtual desktop has run in the session).
bool DisplayAcceptsDemoMode() {
  if (!ChangeToDemoMode()) return false;
  ChangeDisplaySettingsA(nullptr, 0);
  return true;
}

// The cursor's display counter of this thread: 0 or more shows the cursor.
int CursorDisplayCount() {
  const int lowered = ShowCursor(FALSE);
  ShowCursor(TRUE);
  return lowered + 1;
}

bool DemoClassRegistered() {
  WNDCLASSA info = {};
  return GetClassInfoA(GetModuleHandleA(nullptr), "c", &info) != FALSE;
}

// Handles every message waiting for this thread; true if WM_QUIT was among
// them, with its exit code in *exitCode.
bool PumpMessages(WPARAM* exitCode = nullptr) {
  bool quit = false;
  MSG message;
  while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
    if (message.message == WM_QUIT) {
      quit = true;
      if (exitCode != nullptr) *exitCode = message.wParam;
      continue;
    }
    TranslateMessage(&message);
    DispatchMessageA(&message);
  }
  return quit;
}

// Makes CreateWindowEx fail for the demo's class while it lives, the way a
// refused window creation looks to the caller.
class DemoWindowCreationBlocker {
 public:
  DemoWindowCreationBlocker()
      : hook_(SetWindowsHookExA(WH_CBT, Refuse, nullptr,
                                GetCurrentThreadId())) {}
  ~DemoWindowCreationBlocker() {
    if (hook_ != nullptr) UnhookWindowsHookEx(hook_);
  }
  bool installed() const { return hook_ != nullptr; }

 private:
  static LRESULT CALLBACK Refuse(int code, WPARAM wParam, LPARAM lParam) {
    if (code == HCBT_CREATEWND) {
      char className[8] = {};
      GetClassNameA(reinterpret_cast<HWND>(wParam), className,
                    sizeof className);
      if (std::strcmp(className, "c") == 0) return 1;  // refuse
    }
    return CallNextHookEx(nullptr, code, wParam, lParam);
  }
  HHOOK hook_;
};

// Answers message boxes from a second thread while the test's thread is
// blocked in MessageBoxA. Each expected box is read, then the given button
// is pressed; the readings are checked on the test's thread.
class BoxAnswerer {
 public:
  struct Answer {
    const char* caption;
    int button;
  };
  struct Seen {
    bool appeared = false;
    MessageBoxReading reading;
  };

  explicit BoxAnswerer(std::vector<Answer> answers)
      : answers_(std::move(answers)), seen_(answers_.size()) {
    worker_ = std::thread([this] { Run(); });
  }
  ~BoxAnswerer() { Join(); }

  // Waits for the worker; the readings are complete afterwards.
  const std::vector<Seen>& Join() {
    if (worker_.joinable()) worker_.join();
    return seen_;
  }

 private:
  void Run() {
    HWND previous = nullptr;
    for (size_t i = 0; i < answers_.size(); ++i) {
      HWND box = nullptr;
      const DWORD start = GetTickCount();
      // A box with the same caption as the one just answered counts only
      // once that one is gone.
      while (GetTickCount() - start < kBoxTimeoutMs) {
        box = WaitForMessageBox(answers_[i].caption, 100);
        if (box != nullptr && box != previous) break;
        box = nullptr;
      }
      if (box == nullptr) return;
      seen_[i].appeared = true;
      seen_[i].reading = ReadMessageBox(box);
      PressMessageBoxButton(box, answers_[i].button);
      previous = box;
    }
  }

  std::vector<Answer> answers_;
  std::vector<Seen> seen_;
  std::thread worker_;
};

void ExpectBox(const BoxAnswerer::Seen& seen, const char* which,
               const char* text, long style) {
  ASSERT_TRUE(seen.appeared) << which << " box did not appear";
  EXPECT_EQ(seen.reading.text, text) << which << " box";
  EXPECT_EQ(MessageBoxStyleOf(seen.reading), style)
      << which << " box shows buttons " << ButtonNames(seen.reading.buttons)
      << " and icon " << seen.reading.icon;
}

class DemoWindowTest : public testing::Test {
 protected:
  void SetUp() override {
    modeBefore_ = CurrentDisplayMode();
    cursorBefore_ = CursorDisplayCount();
  }
  // Whatever a test left open; after a failed open or a close this touches
  // nothing.
  void TearDown() override {
    CloseDemoWindow();
    PumpMessages();
  }

  bool OpenWindowed() {
    return OpenDemoWindow(kTitle, kWidth, kHeight, kBits, false);
  }

  DisplayMode modeBefore_ = {};
  int cursorBefore_ = 0;
};

// ---------------------------------------------------------------------------
// The windowed open.

TEST_F(DemoWindowTest, RegistersTheDemoClass) {
  ASSERT_TRUE(OpenWindowed());
  WNDCLASSEXA info = {};
  info.cbSize = sizeof info;
  ASSERT_TRUE(GetClassInfoExA(GetModuleHandleA(nullptr), "c", &info));
  EXPECT_EQ(info.style, static_cast<UINT>(CS_VREDRAW | CS_HREDRAW | CS_OWNDC));
  EXPECT_EQ(info.lpfnWndProc, DemoWindowProc);
  EXPECT_EQ(info.cbClsExtra, 0);
  EXPECT_EQ(info.cbWndExtra, 0);
  EXPECT_EQ(info.hInstance, GetModuleHandleA(nullptr));
  EXPECT_EQ(info.hIcon, LoadIconA(nullptr, IDI_WINLOGO));
  EXPECT_EQ(info.hCursor, LoadCursorA(nullptr, IDC_ARROW));
  EXPECT_EQ(info.hbrBackground, nullptr);
  EXPECT_EQ(info.lpszMenuName, nullptr);
  EXPECT_EQ(WindowContext.instance, GetModuleHandleA(nullptr));

  char className[16] = {};
  GetClassNameA(WindowContext.window, className, sizeof className);
  EXPECT_STREQ(className, "c");
}

TEST_F(DemoWindowTest, WindowedOpenPlacesAnOverlappedWindowAtTheCorner) {
  ASSERT_TRUE(OpenWindowed());
  HWND window = WindowContext.window;
  ASSERT_TRUE(IsWindow(window));
  EXPECT_FALSE(WindowContext.fullscreen);
  EXPECT_TRUE(WindowContext.active);

  char title[64] = {};
  GetWindowTextA(window, title, sizeof title);
  EXPECT_STREQ(title, kTitle);
  EXPECT_EQ(GetParent(window), nullptr);
  EXPECT_EQ(GetMenu(window), nullptr);

  const DWORD style = GetWindowLongA(window, GWL_STYLE);
  const DWORD required = WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN;
  EXPECT_EQ(style & required, required) << std::hex << "style " << style;
  // No popup, and no frame, menu or boxes of its own.
  const DWORD absent = WS_POPUP | WS_SYSMENU | WS_THICKFRAME |
                       WS_MINIMIZEBOX | WS_MAXIMIZEBOX;
  EXPECT_EQ(style & absent, 0u) << std::hex << "style " << style;
  const DWORD extendedStyle = GetWindowLongA(window, GWL_EXSTYLE);
  EXPECT_EQ(extendedStyle & (WS_EX_APPWINDOW | WS_EX_WINDOWEDGE),
            static_cast<DWORD>(WS_EX_APPWINDOW | WS_EX_WINDOWEDGE))
      << std::hex << "extended style " << extendedStyle;

  // The frame is what AdjustWindowRectEx makes of a 1024 x 768 client
  // area, moved to the screen's top-left corner.
  RECT expected = {0, 0, kWidth, kHeight};
  AdjustWindowRectEx(&expected, WS_OVERLAPPED, FALSE,
                     WS_EX_APPWINDOW | WS_EX_WINDOWEDGE);
  RECT frame = {};
  GetWindowRect(window, &frame);
  EXPECT_EQ(frame.left, 0);
  EXPECT_EQ(frame.top, 0);
  EXPECT_EQ(frame.right - frame.left, expected.right - expected.left);
  EXPECT_EQ(frame.bottom - frame.top, expected.bottom - expected.top);
  EXPECT_EQ(CurrentDisplayMode(), modeBefore_);
  EXPECT_EQ(CursorDisplayCount(), cursorBefore_);
}

TEST_F(DemoWindowTest, OpenLeavesTheRenderingContextCurrentWithTheFullViewport) {
  ASSERT_TRUE(OpenWindowed());
  ASSERT_NE(WindowContext.deviceContext, nullptr);
  ASSERT_NE(WindowContext.renderingContext, nullptr);
  EXPECT_EQ(wglGetCurrentContext(), WindowContext.renderingContext);
  EXPECT_EQ(wglGetCurrentDC(), WindowContext.deviceContext);
  // The class owns its DC: asking again gives the same one.
  HDC again = GetDC(WindowContext.window);
  EXPECT_EQ(again, WindowContext.deviceContext);
  ReleaseDC(WindowContext.window, again);

  PIXELFORMATDESCRIPTOR format = {};
  const int index = GetPixelFormat(WindowContext.deviceContext);
  ASSERT_GT(index, 0);
  DescribePixelFormat(WindowContext.deviceContext, index, sizeof format,
                      &format);
  const DWORD flags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER;
  EXPECT_EQ(format.dwFlags & flags, flags) << std::hex << format.dwFlags;
  EXPECT_EQ(format.iPixelType, PFD_TYPE_RGBA);
  EXPECT_GE(format.cDepthBits, 16);

  GLint viewport[4] = {};
  glGetIntegerv(GL_VIEWPORT, viewport);
  EXPECT_EQ(viewport[0], 0);
  EXPECT_EQ(viewport[1], 0);
  EXPECT_EQ(viewport[2], kWidth);
  EXPECT_EQ(viewport[3], kHeight);

  EXPECT_TRUE(IsWindowVisible(WindowContext.window));
  EXPECT_EQ(GetForegroundWindow(), WindowContext.window);
  EXPECT_EQ(GetFocus(), WindowContext.window);
}

// ---------------------------------------------------------------------------
// Closing, after a full open and after failed ones.

TEST_F(DemoWindowTest, CloseReleasesEverythingOpenMade) {
  ASSERT_TRUE(OpenWindowed());
  HWND window = WindowContext.window;
  CloseDemoWindow();
  EXPECT_FALSE(IsWindow(window));
  EXPECT_EQ(wglGetCurrentContext(), nullptr);
  EXPECT_FALSE(DemoClassRegistered());
  EXPECT_EQ(CurrentDisplayMode(), modeBefore_);
  EXPECT_EQ(CursorDisplayCount(), cursorBefore_);

  // The handles are cleared, so a second close finds nothing to release.
  EXPECT_EQ(WindowContext.window, nullptr);
  EXPECT_EQ(WindowContext.deviceContext, nullptr);
  EXPECT_EQ(WindowContext.renderingContext, nullptr);
  // Nor does it unregister a class "c" that is no longer the demo's.
  WNDCLASSA other = {};
  other.lpfnWndProc = DefWindowProcA;
  other.hInstance = GetModuleHandleA(nullptr);
  other.lpszClassName = "c";
  ASSERT_NE(RegisterClassA(&other), 0) << "close left the demo's class behind";
  CloseDemoWindow();
  WNDCLASSA info = {};
  EXPECT_TRUE(GetClassInfoA(GetModuleHandleA(nullptr), "c", &info))
      << "the second close unregistered the class again";
  UnregisterClassA("c", GetModuleHandleA(nullptr));

  // The demo could open again.
  ASSERT_TRUE(OpenWindowed());
  EXPECT_TRUE(IsWindow(WindowContext.window));
}

TEST_F(DemoWindowTest, RefusedWindowCreationUnregistersTheClass) {
  DemoWindowCreationBlocker blocker;
  ASSERT_TRUE(blocker.installed());
  EXPECT_FALSE(OpenWindowed());
  EXPECT_EQ(WindowContext.window, nullptr);
  EXPECT_EQ(WindowContext.deviceContext, nullptr);
  EXPECT_EQ(WindowContext.renderingContext, nullptr);
  EXPECT_EQ(wglGetCurrentContext(), nullptr);
  EXPECT_FALSE(DemoClassRegistered());
  EXPECT_EQ(FindWindowA("c", nullptr), nullptr);
  EXPECT_EQ(CurrentDisplayMode(), modeBefore_);
  EXPECT_EQ(CursorDisplayCount(), cursorBefore_);
}

TEST_F(DemoWindowTest, OpenFailsWhenTheClassIsTaken) {
  WNDCLASSA taken = {};
  taken.lpfnWndProc = DefWindowProcA;
  taken.hInstance = GetModuleHandleA(nullptr);
  taken.lpszClassName = "c";
  ASSERT_NE(RegisterClassA(&taken), 0);

  EXPECT_FALSE(OpenWindowed());
  EXPECT_EQ(WindowContext.window, nullptr);
  EXPECT_EQ(FindWindowA("c", nullptr), nullptr);
  // Nothing was undone either: the other class is still there.
  WNDCLASSA info = {};
  ASSERT_TRUE(GetClassInfoA(GetModuleHandleA(nullptr), "c", &info));
  EXPECT_EQ(info.lpfnWndProc, DefWindowProcA);
  UnregisterClassA("c", GetModuleHandleA(nullptr));
}

// ---------------------------------------------------------------------------
// A full-screen mode the display refuses: the two boxes and their answers.

class RefusedFullscreenTest : public DemoWindowTest {
 protected:
  void SetUp() override {
    DemoWindowTest::SetUp();
    if (DisplayAcceptsDemoMode()) {
      GTEST_SKIP() << "this display accepts 1024x768x32; the refusal needs "
                      "a display that does not (a bare X screen)";
    }
  }
};

TEST_F(RefusedFullscreenTest, AnswerYesOpensAWindowInstead) {
  BoxAnswerer answerer({{"BAD!!", IDYES}});
  const bool opened = OpenDemoWindow(kTitle, kWidth, kHeight, kBits, true);
  const auto& seen = answerer.Join();
  ExpectBox(seen[0], "refusal", kRefusedModeText,
            MB_YESNO | MB_ICONEXCLAMATION);

  ASSERT_TRUE(opened);
  EXPECT_FALSE(WindowContext.fullscreen);
  const DWORD style = GetWindowLongA(WindowContext.window, GWL_STYLE);
  EXPECT_EQ(style & WS_POPUP, 0u) << std::hex << "style " << style;
  EXPECT_EQ(CurrentDisplayMode(), modeBefore_);
  EXPECT_EQ(CursorDisplayCount(), cursorBefore_) << "the cursor was hidden";
  EXPECT_EQ(wglGetCurrentContext(), WindowContext.renderingContext);

  CloseDemoWindow();
  EXPECT_EQ(CursorDisplayCount(), cursorBefore_)
      << "close showed a cursor it never hid";
  EXPECT_EQ(CurrentDisplayMode(), modeBefore_);
}

TEST_F(RefusedFullscreenTest, AnswerNoShowsTheSecondBoxAndFails) {
  BoxAnswerer answerer({{"BAD!!", IDNO}, {"BAD!!", IDOK}});
  const bool opened = OpenDemoWindow(kTitle, kWidth, kHeight, kBits, true);
  const auto& seen = answerer.Join();
  ExpectBox(seen[0], "refusal", kRefusedModeText,
            MB_YESNO | MB_ICONEXCLAMATION);
  ExpectBox(seen[1], "second", kGiveUpText, MB_OK | MB_ICONERROR);

  EXPECT_FALSE(opened);
  EXPECT_EQ(WindowContext.window, nullptr);
  EXPECT_EQ(FindWindowA("c", nullptr), nullptr);
  EXPECT_EQ(wglGetCurrentContext(), nullptr);
  EXPECT_EQ(CurrentDisplayMode(), modeBefore_);
  EXPECT_EQ(CursorDisplayCount(), cursorBefore_);
  // This path leaves the class registered (the program ends right after);
  // TearDown's close unregisters it, and restores no mode it never set.
  EXPECT_TRUE(DemoClassRegistered());
}

// ---------------------------------------------------------------------------
// The window procedure, one message at a time.

struct ProcedureCase {
  const char* name;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
  bool activeBefore;
  bool escapeBefore;
  LRESULT result;
  bool activeAfter;
  bool escapeAfter;
  bool postsQuit;
};

void PrintTo(const ProcedureCase& row, std::ostream* out) { *out << row.name; }

const ProcedureCase kProcedureCases[] = {
    // name, message, wParam, lParam, active/Escape before, result,
    // active/Escape after, posts quit
    {"Escape down", WM_KEYDOWN, VK_ESCAPE, 0x00010001, true, false, 0, true,
     true, false},
    {"Escape up", WM_KEYUP, VK_ESCAPE, static_cast<LPARAM>(0xC0010001), true,
     true, 0, true, false, false},
    {"Escape down again stays down", WM_KEYDOWN, VK_ESCAPE, 0x40010001, true,
     true, 0, true, true, false},
    {"Alt+Escape is not recorded", WM_SYSKEYDOWN, VK_ESCAPE, 0x20010001, true,
     false, 0, true, false, false},
    {"activated", WM_ACTIVATE, MAKEWPARAM(WA_ACTIVE, 0), 0, false, false, 0,
     true, false, false},
    {"activated while minimised", WM_ACTIVATE, MAKEWPARAM(WA_ACTIVE, 1), 0,
     true, false, 0, false, false, false},
    {"deactivated, not minimised", WM_ACTIVATE, MAKEWPARAM(WA_INACTIVE, 0), 0,
     false, false, 0, true, false, false},
    {"deactivated and minimised", WM_ACTIVATE, MAKEWPARAM(WA_INACTIVE, 1), 0,
     true, false, 0, false, false, false},
    {"close", WM_CLOSE, 0, 0, true, false, 0, true, false, true},
    {"close while minimised", WM_CLOSE, 0, 0, false, false, 0, false, false,
     true},
    {"screen saver", WM_SYSCOMMAND, SC_SCREENSAVE, 0, true, false, 0, true,
     false, false},
    {"monitor power off", WM_SYSCOMMAND, SC_MONITORPOWER, 2, true, false, 0,
     true, false, false},
    // Other system commands get the default handling, which turns a close
    // command into WM_CLOSE.
    {"system close command", WM_SYSCOMMAND, SC_CLOSE, 0, true, false, 0, true,
     false, true},
    {"default text length", WM_GETTEXTLENGTH, 0, 0, true, false,
     static_cast<LRESULT>(sizeof kTitle - 1), true, false, false},
    {"key code beyond the table", WM_KEYDOWN, 0x100 + VK_ESCAPE, 0, true,
     false, 0, true, false, false},
};

// One window serves every row: opening and closing one costs Wine about two
// seconds on a screen without a window manager.
class DemoWindowProcTest : public testing::TestWithParam<ProcedureCase> {
 protected:
  static void SetUpTestSuite() {
    opened_ = OpenDemoWindow(kTitle, kWidth, kHeight, kBits, false);
  }
  static void TearDownTestSuite() {
    CloseDemoWindow();
    PumpMessages();
  }
  void SetUp() override {
    ASSERT_TRUE(opened_);
    PumpMessages();  // drops a quit message left by an earlier row
  }
  static bool opened_;
};
bool DemoWindowProcTest::opened_ = false;

TEST_P(DemoWindowProcTest, AnswersAndRecords) {
  const ProcedureCase& row = GetParam();
  WindowContext.active = row.activeBefore;
  KeyStates[VK_ESCAPE] = row.escapeBefore;
  bool othersBefore[256];
  std::memcpy(othersBefore, KeyStates, sizeof othersBefore);

  const LRESULT result = SendMessageA(WindowContext.window, row.message,
                                      row.wParam, row.lParam);
  EXPECT_EQ(result, row.result) << row.name;
  EXPECT_EQ(WindowContext.active, row.activeAfter) << row.name;
  EXPECT_EQ(KeyStates[VK_ESCAPE], row.escapeAfter) << row.name;
  for (int key = 0; key < 256; ++key) {
    if (key == VK_ESCAPE) continue;
    EXPECT_EQ(KeyStates[key], othersBefore[key])
        << row.name << ": entry " << key << " changed";
  }

  MSG quit;
  const bool posted =
      PeekMessageA(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE) != FALSE;
  EXPECT_EQ(posted, row.postsQuit) << row.name;
  if (posted) {
    EXPECT_EQ(quit.wParam, 0u) << row.name << ": exit code";
  }
  EXPECT_TRUE(IsWindow(WindowContext.window))
      << row.name << ": the window procedure destroyed the window";
}

std::string CaseName(const testing::TestParamInfo<ProcedureCase>& row) {
  std::string name;
  for (const char* c = row.param.name; *c != '\0'; ++c) {
    if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
  }
  return name;
}

INSTANTIATE_TEST_SUITE_P(EachMessage, DemoWindowProcTest,
                         testing::ValuesIn(kProcedureCases), CaseName);

// The same records, driven by what the system itself sends.

// A minimised window loses the activation to whatever the user turns to
// next (Wine leaves it active until then, as there is no taskbar to take it).
TEST_F(DemoWindowTest, MinimisingStopsDrawingAndRestoringResumes) {
  ASSERT_TRUE(OpenWindowed());
  HWND other = CreateWindowExA(0, "STATIC", "other", WS_OVERLAPPEDWINDOW,
                               100, 100, 200, 100, nullptr, nullptr,
                               GetModuleHandleA(nullptr), nullptr);
  ASSERT_NE(other, nullptr);
  ShowWindow(other, SW_SHOWNOACTIVATE);
  PumpMessages();
  ShowWindow(WindowContext.window, SW_MINIMIZE);
  SetForegroundWindow(other);
  PumpMessages();
  EXPECT_TRUE(IsIconic(WindowContext.window));
  EXPECT_FALSE(WindowContext.active) << "still drawing while minimised";
  DestroyWindow(other);

  ShowWindow(WindowContext.window, SW_RESTORE);
  SetForegroundWindow(WindowContext.window);
  PumpMessages();
  EXPECT_FALSE(IsIconic(WindowContext.window));
  EXPECT_TRUE(WindowContext.active) << "not drawing after the restore";
}

TEST_F(DemoWindowTest, LosingTheForegroundKeepsDrawing) {
  ASSERT_TRUE(OpenWindowed());
  PumpMessages();
  HWND other = CreateWindowExA(0, "STATIC", "other", WS_POPUP | WS_VISIBLE,
                               100, 100, 200, 100, nullptr, nullptr,
                               GetModuleHandleA(nullptr), nullptr);
  ASSERT_NE(other, nullptr);
  SetForegroundWindow(other);
  PumpMessages();
  EXPECT_EQ(GetForegroundWindow(), other);
  EXPECT_TRUE(WindowContext.active);
  DestroyWindow(other);
  PumpMessages();
}

TEST_F(DemoWindowTest, KeyStatesFollowTheKeyboard) {
  ASSERT_TRUE(OpenWindowed());
  PumpMessages();
  INPUT key = {};
  key.type = INPUT_KEYBOARD;
  key.ki.wVk = VK_ESCAPE;
  ASSERT_EQ(SendInput(1, &key, sizeof key), 1u);
  PumpMessages();
  EXPECT_TRUE(KeyStates[VK_ESCAPE]) << "Escape pressed";
  key.ki.dwFlags = KEYEVENTF_KEYUP;
  ASSERT_EQ(SendInput(1, &key, sizeof key), 1u);
  PumpMessages();
  EXPECT_FALSE(KeyStates[VK_ESCAPE]) << "Escape released";
}

// ---------------------------------------------------------------------------
// A full-screen mode the display accepts. The checks run in a child copy of
// this program that Wine's explorer starts inside a 1280 x 1024 virtual
// desktop; the child writes how many of them passed and failed to a file.

const char kInsideDesktopFlag[] = "--inside-virtual-desktop=";
constexpr int kDesktopWidth = 1280;
constexpr int kDesktopHeight = 1024;

class FullscreenInsideDesktop : public DemoWindowTest {};

void FullscreenOpenCoversTheScreen() {
  struct Check : FullscreenInsideDesktop {
    void TestBody() override {
      const DisplayMode desktop = {kDesktopWidth, kDesktopHeight, kBits};
      ASSERT_EQ(modeBefore_, desktop);
      ASSERT_TRUE(OpenDemoWindow(kTitle, kWidth, kHeight, kBits, true));
      EXPECT_TRUE(WindowContext.fullscreen);
      EXPECT_EQ(CurrentDisplayMode(), (DisplayMode{kWidth, kHeight, kBits}));
      EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), kWidth);
      EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), kHeight);
      EXPECT_EQ(CursorDisplayCount(), cursorBefore_ - 1) << "cursor not hidden";

      HWND window = WindowContext.window;
      const DWORD style = GetWindowLongA(window, GWL_STYLE);
      const DWORD required = WS_POPUP | WS_VISIBLE | WS_CLIPSIBLINGS |
                             WS_CLIPCHILDREN;
      EXPECT_EQ(style & required, required) << std::hex << "style " << style;
      EXPECT_EQ(style & (WS_CAPTION | WS_THICKFRAME | WS_SYSMENU), 0u)
          << std::hex << "style " << style;
      EXPECT_EQ(GetWindowLongA(window, GWL_EXSTYLE) & WS_EX_WINDOWEDGE, 0);
      EXPECT_NE(GetWindowLongA(window, GWL_EXSTYLE) & WS_EX_APPWINDOW, 0);
      RECT frame = {};
      GetWindowRect(window, &frame);
      EXPECT_EQ(frame.left, 0);
      EXPECT_EQ(frame.top, 0);
      EXPECT_EQ(frame.right, kWidth);
      EXPECT_EQ(frame.bottom, kHeight);
      RECT client = {};
      GetClientRect(window, &client);
      EXPECT_EQ(client.right, kWidth);
      EXPECT_EQ(client.bottom, kHeight);
      EXPECT_EQ(wglGetCurrentContext(), WindowContext.renderingContext);
      GLint viewport[4] = {};
      glGetIntegerv(GL_VIEWPORT, viewport);
      EXPECT_EQ(viewport[2], kWidth);
      EXPECT_EQ(viewport[3], kHeight);

      CloseDemoWindow();
      EXPECT_EQ(CurrentDisplayMode(), desktop) << "mode not restored";
      EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), kDesktopWidth);
      EXPECT_EQ(CursorDisplayCount(), cursorBefore_) << "cursor not shown";
      EXPECT_FALSE(IsWindow(window));
      EXPECT_FALSE(DemoClassRegistered());

      // A second close gives nothing back again: not the registry's mode over
      // one set since, and not one more ShowCursor.
      ASSERT_TRUE(ChangeToDemoMode());
      CloseDemoWindow();
      EXPECT_EQ(CurrentDisplayMode(), (DisplayMode{kWidth, kHeight, kBits}))
          << "the second close restored the mode again";
      EXPECT_EQ(CursorDisplayCount(), cursorBefore_)
          << "the second close showed the cursor again";
      ChangeDisplaySettingsA(nullptr, 0);
    }
  };
  testing::RegisterTest("FullscreenInsideDesktop",
                        "OpenCoversTheScreenAndCloseUndoesItOnce",
                        nullptr, nullptr, __FILE__, __LINE__,
                        []() -> testing::Test* { return new Check; });
}

void FullscreenRefusedWindowRestores() {
  struct Check : FullscreenInsideDesktop {
    void TestBody() override {
      DemoWindowCreationBlocker blocker;
      ASSERT_TRUE(blocker.installed());
      EXPECT_FALSE(OpenDemoWindow(kTitle, kWidth, kHeight, kBits, true));
      EXPECT_EQ(CurrentDisplayMode(), modeBefore_) << "mode not restored";
      EXPECT_EQ(CursorDisplayCount(), cursorBefore_) << "cursor not shown";
      EXPECT_EQ(WindowContext.window, nullptr);
      EXPECT_EQ(wglGetCurrentContext(), nullptr);
      EXPECT_FALSE(DemoClassRegistered());
    }
  };
  testing::RegisterTest("FullscreenInsideDesktop",
                        "RefusedWindowRestoresModeAndCursor", nullptr, nullptr,
                        __FILE__, __LINE__,
                        []() -> testing::Test* { return new Check; });
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(FullscreenModeTest, AcceptedModeInsideAVirtualDesktop) {
  char exe[MAX_PATH] = {};
  GetModuleFileNameA(nullptr, exe, sizeof exe);
  char folder[MAX_PATH] = {};
  GetTempPathA(sizeof folder, folder);
  char resultPath[MAX_PATH] = {};
  GetTempFileNameA(folder, "dwt", 0, resultPath);  // creates it empty

  const std::string desktop =
      "window_test_" + std::to_string(GetCurrentProcessId());
  std::string command = "explorer.exe /desktop=" + desktop + "," +
                        std::to_string(kDesktopWidth) + "x" +
                        std::to_string(kDesktopHeight) + " \"" + exe + "\" " +
                        kInsideDesktopFlag + resultPath;
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process = {};
  ASSERT_TRUE(CreateProcessA(nullptr, &command[0], nullptr, nullptr, TRUE, 0,
                             nullptr, nullptr, &startup, &process))
      << command;
  const DWORD waited = WaitForSingleObject(process.hProcess, 120000);
  std::string result = ReadFile(resultPath);
  if (waited != WAIT_OBJECT_0) {
    // Do not leave the child or the desktop behind: the child wrote its
    // process id first.
    unsigned long childId = 0;
    if (std::sscanf(result.c_str(), "pid %lu", &childId) == 1) {
      HANDLE child = OpenProcess(PROCESS_TERMINATE, FALSE, childId);
      if (child != nullptr) {
        TerminateProcess(child, 1);
        CloseHandle(child);
      }
    }
    TerminateProcess(process.hProcess, 1);
  }
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  DeleteFileA(resultPath);
  ASSERT_EQ(waited, WAIT_OBJECT_0)
      << "the child in the virtual desktop did not end within 120 s";

  unsigned long childId = 0;
  int passed = -1;
  int failed = -1;
  ASSERT_EQ(std::sscanf(result.c_str(), "pid %lu passed %d failed %d",
                        &childId, &passed, &failed),
            3)
      << "the child wrote: " << result;
  EXPECT_EQ(failed, 0) << "see the child's output above";
  EXPECT_EQ(passed, 2);
}

}  // namespace

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  std::string resultPath;
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], kInsideDesktopFlag,
                     sizeof kInsideDesktopFlag - 1) == 0) {
      resultPath = argv[i] + sizeof kInsideDesktopFlag - 1;
    }
  }
  if (resultPath.empty()) return RUN_ALL_TESTS();

  {
    std::ofstream out(resultPath);
    out << "pid " << GetCurrentProcessId() << "\n";
  }
  FullscreenOpenCoversTheScreen();
  FullscreenRefusedWindowRestores();
  testing::GTEST_FLAG(filter) = "FullscreenInsideDesktop.*";
  const int status = RUN_ALL_TESTS();
  const testing::UnitTest& run = *testing::UnitTest::GetInstance();
  std::ofstream out(resultPath);
  out << "pid " << GetCurrentProcessId() << " passed "
      << run.successful_test_count() << " failed " << run.failed_test_count()
      << "\n";
  return status;
}
