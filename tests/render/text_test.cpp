// The text display lists, built from the Georgia face (Liberation Serif in
// the test prefix) in a real context: what the lists exist as, what a print
// draws and what it leaves behind.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "feedback_capture.h"
#include "gl_test_window.h"
#include "pixels.h"
#include "text.h"

namespace {

constexpr int BitmapListCount = 96;
constexpr int OutlineListCount = 256;

struct RasterPosition {
  GLfloat x, y;
  GLboolean valid;
};

RasterPosition CurrentRasterPosition() {
  GLfloat position[4];
  GLint valid = 0;
  glGetFloatv(GL_CURRENT_RASTER_POSITION, position);
  glGetIntegerv(GL_CURRENT_RASTER_POSITION_VALID, &valid);
  return {position[0], position[1], static_cast<GLboolean>(valid)};
}

// Translation held by the model-view matrix, and whether the rest of it is
// still the identity.
struct ModelViewState {
  GLfloat dx, dy, dz;
  bool rotationIsIdentity;
};

ModelViewState CurrentModelView() {
  GLfloat m[16];
  glGetFloatv(GL_MODELVIEW_MATRIX, m);
  bool identity = true;
  for (int column = 0; column < 3; ++column)
    for (int row = 0; row < 4; ++row)
      identity &= m[column * 4 + row] == (column == row ? 1.0f : 0.0f);
  identity &= m[15] == 1.0f;
  return {m[12], m[13], m[14], identity};
}

class TextListsTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(window_.ready()) << "test window: " << window_.failureStep();
  }

  void Build() { BuildFonts(window_.deviceContext(), "Georgia"); }

  GlTestWindow window_;
};

TEST_F(TextListsTest, BuildFontsFillsBothRangesAndKeepsTheDcFont) {
  const HGDIOBJ fontBefore = GetCurrentObject(window_.deviceContext(), OBJ_FONT);
  Build();
  EXPECT_EQ(GetCurrentObject(window_.deviceContext(), OBJ_FONT), fontBefore);

  const GLuint bitmapBase = TextLists.bitmapFontBase;
  const GLuint outlineBase = TextLists.outlineFontBase;
  for (int k = 0; k < BitmapListCount; ++k)
    EXPECT_TRUE(glIsList(bitmapBase + k)) << "bitmap list of code " << 32 + k;
  for (int k = 0; k < OutlineListCount; ++k)
    EXPECT_TRUE(glIsList(outlineBase + k)) << "outline list " << k;
  const bool disjoint = outlineBase >= bitmapBase + BitmapListCount ||
                        bitmapBase >= outlineBase + OutlineListCount;
  EXPECT_TRUE(disjoint) << "bitmap base " << bitmapBase << ", outline base "
                        << outlineBase;

  // Outline metrics are in em units of the face: an 'M' is wider than an 'i'.
  EXPECT_GT(TextLists.outlineGlyphMetrics['M'].gmfCellIncX,
            TextLists.outlineGlyphMetrics['i'].gmfCellIncX);
  EXPECT_GT(TextLists.outlineGlyphMetrics['i'].gmfCellIncX, 0.0f);
}

TEST_F(TextListsTest, PrintsRestoreTheCallersListBase) {
  Build();
  struct Case {
    const char* name;
    void (*print)();
  };
  const Case cases[] = {
      {"PrintBitmapText", [] { PrintBitmapText(0.0f, 0.0f, "I am loading."); }},
      {"PrintBitmapText, empty", [] { PrintBitmapText(0.0f, 0.0f, ""); }},
      {"PrintBitmapText, codes outside the face",
       [] { PrintBitmapText(0.0f, 0.0f, "a\x01\xC8z"); }},
      {"PrintOutlineText", [] { PrintOutlineText("Ag"); }},
  };
  for (const Case& c : cases) {
    glListBase(777);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    c.print();
    glPopMatrix();
    GLint base = 0;
    glGetIntegerv(GL_LIST_BASE, &base);
    EXPECT_EQ(base, 777) << c.name;
  }
}

TEST_F(TextListsTest, BitmapPrintStartsAtTheRasterPositionAndAdvancesIt) {
  Build();
  // With identity matrices and the 1024 x 768 viewport, (0.415, -0.91) is
  // window pixel (724.48, 34.56).
  PrintBitmapText(0.415f, -0.91f, "");
  const RasterPosition start = CurrentRasterPosition();
  ASSERT_TRUE(start.valid);
  EXPECT_NEAR(start.x, 724.48f, 1e-3f);
  EXPECT_NEAR(start.y, 34.56f, 1e-3f);

  // Every byte calls its glyph list. (A blank glyph has no bitmap to feed
  // back, hence a text without blanks here.)
  const FeedbackCapture glyphs =
      CaptureFeedback([] { PrintBitmapText(0.415f, -0.91f, "loading."); });
  EXPECT_EQ(glyphs.bitmaps, 8) << "one bitmap per character";
  EXPECT_EQ(glyphs.polygons, 0);

  // The glyphs move the raster position along the baseline; the print does
  // not save it.
  PrintBitmapText(0.415f, -0.91f, "I am loading.");
  const RasterPosition end = CurrentRasterPosition();
  EXPECT_GT(end.x, start.x + 100.0f) << "13 glyphs of a 51-pixel face";
  EXPECT_EQ(end.y, start.y);
}

// A blank glyph draws nothing but moves the raster position by its width, so
// the words of "I am loading." stand apart.
TEST_F(TextListsTest, BlankGlyphsAdvanceTheRasterPosition) {
  Build();
  auto advanceOf = [](const char* text) {
    PrintBitmapText(0.0f, 0.0f, "");
    const GLfloat start = CurrentRasterPosition().x;
    PrintBitmapText(0.0f, 0.0f, text);
    return CurrentRasterPosition().x - start;
  };
  const GLfloat space = advanceOf(" ");
  EXPECT_GT(space, 5.0f) << "a space of a 51-pixel face";
  EXPECT_EQ(advanceOf("I am"), advanceOf("Iam") + space);
  const FeedbackCapture blank = CaptureFeedback([] { PrintBitmapText(0.0f, 0.0f, "   "); });
  EXPECT_EQ(blank.polygons, 0);
  glClear(GL_COLOR_BUFFER_BIT);
  PrintBitmapText(-0.5f, 0.0f, "   ");
  const Ink ink = FindInk(ReadGlBuffer(GL_BACK, GlTestWindow::Width, GlTestWindow::Height),
                          255, 255, 255);
  EXPECT_EQ(ink.lit, 0) << "blanks drew pixels";
}

// The loading message in the colour that is current when the print starts,
// its baseline starting at window pixel (724.48, 34.56).
TEST_F(TextListsTest, BitmapPrintDrawsInTheCurrentColourAtTheRasterPosition) {
  Build();
  glClear(GL_COLOR_BUFFER_BIT);
  glColor4f(1.0f, 0.0f, 1.0f, 1.0f);
  PrintBitmapText(0.415f, -0.91f, "I am loading.");
  const Pixels frame = ReadGlBuffer(GL_BACK, GlTestWindow::Width, GlTestWindow::Height);
  const Ink ink = FindInk(frame, 255, 0, 255);
  ASSERT_GT(ink.lit, 500) << "nothing drawn";
  EXPECT_EQ(ink.otherColour, 0);
  EXPECT_GE(ink.left, 724);
  EXPECT_LE(ink.left, 734);
  const int baseline = LowestInkRow(frame, ink.left, 4);  // the 'I'
  EXPECT_GE(baseline, 34);
  EXPECT_LE(baseline, 35);
}

// Only codes 32 to 127 have bitmap glyphs. Any other byte must draw nothing
// and move nothing; in particular codes 128 to 255 must not reach the outline
// face's lists, whose polygons would be drawn and whose advances would move
// the model-view matrix.
TEST_F(TextListsTest, BitmapPrintSkipsCodesOutsideTheFace) {
  Build();
  PrintBitmapText(-0.5f, 0.0f, "AB");
  const RasterPosition plainEnd = CurrentRasterPosition();

  struct Case {
    const char* name;
    std::string text;
    bool drawsAB;  // else nothing
  };
  const Case cases[] = {
      {"control code 1", "\x01", false},
      {"code 31", "\x1F", false},
      {"code 128", "\x80", false},
      {"code 200", "\xC8", false},
      {"code 255", "\xFF", false},
      {"all high codes", "\x80\x90\xA0\xB0\xC0\xD0\xE0\xF0\xFF", false},
      {"between two letters", "A\xC8" "B", true},
      {"leading and trailing", "\x05" "AB\xE9", true},
  };
  for (const Case& c : cases) {
    glLoadIdentity();
    glClear(GL_COLOR_BUFFER_BIT);
    PrintBitmapText(-0.5f, 0.0f, c.text.c_str());

    const RasterPosition end = CurrentRasterPosition();
    const ModelViewState modelView = CurrentModelView();
    EXPECT_TRUE(modelView.rotationIsIdentity) << c.name;
    EXPECT_EQ(modelView.dx, 0.0f) << c.name << ": the model-view moved";
    EXPECT_EQ(end.x, c.drawsAB ? plainEnd.x : 256.0f) << c.name << ": raster position";
    const Ink ink = FindInk(ReadGlBuffer(GL_BACK, GlTestWindow::Width, GlTestWindow::Height),
                            255, 255, 255);
    if (c.drawsAB) {
      EXPECT_GT(ink.lit, 0) << c.name;
      EXPECT_GE(ink.left, 256) << c.name << ": only glyphs right of the start";
    } else {
      EXPECT_EQ(ink.lit, 0) << c.name << ": drew something";
    }
  }
}

TEST_F(TextListsTest, OutlinePrintDrawsGlyphsAndMovesTheModelView) {
  Build();
  const GLfloat advanceI = TextLists.outlineGlyphMetrics['I'].gmfCellIncX;
  const GLfloat advanceA = TextLists.outlineGlyphMetrics['A'].gmfCellIncX;
  struct Case {
    const char* name;
    const char* text;
    bool draws;
    GLfloat advance;
  };
  const Case cases[] = {
      {"one glyph", "I", true, advanceI},
      {"two glyphs", "IA", true, advanceI + advanceA},
      {"the empty 256th list (code 255)", "\xFF", false, 0.0f},
      {"empty text", "", false, 0.0f},
  };
  // A view in which glyphs about one unit high show whole. (Feedback mode
  // is not used on these lists: with Mesa 22.3 feeding back the polygon
  // lists skips their translation and a second pass hangs in the driver.)
  glMatrixMode(GL_PROJECTION);
  glOrtho(-4.0, 4.0, -3.0, 3.0, -1.0, 1.0);
  glMatrixMode(GL_MODELVIEW);
  for (const Case& c : cases) {
    glLoadIdentity();
    glClear(GL_COLOR_BUFFER_BIT);
    PrintOutlineText(c.text);

    const ModelViewState modelView = CurrentModelView();
    EXPECT_TRUE(modelView.rotationIsIdentity) << c.name;
    EXPECT_NEAR(modelView.dx, c.advance, 1e-5f) << c.name;
    EXPECT_EQ(modelView.dy, 0.0f) << c.name;
    const Ink ink = FindInk(ReadGlBuffer(GL_BACK, GlTestWindow::Width, GlTestWindow::Height),
                            255, 255, 255);
    EXPECT_EQ(ink.lit > 0, c.draws) << c.name << ": " << ink.lit << " pixels lit";
    if (c.draws) {
      // The glyphs start at the origin, the window's centre.
      EXPECT_GE(ink.left, GlTestWindow::Width / 2 - 2) << c.name;
      EXPECT_GE(ink.bottom, GlTestWindow::Height / 2 - 2) << c.name;
    }
  }
}

TEST_F(TextListsTest, DeleteFontsFreesBothRanges) {
  Build();
  DeleteFonts();
  for (int k = 0; k < BitmapListCount; ++k)
    EXPECT_FALSE(glIsList(TextLists.bitmapFontBase + k)) << "bitmap list of code " << 32 + k;
  for (int k = 0; k < OutlineListCount; ++k)
    EXPECT_FALSE(glIsList(TextLists.outlineFontBase + k)) << "outline list " << k;
}

}  // namespace
