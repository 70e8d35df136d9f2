// Text as display lists: both faces built from one font description, and
// strings printed by calling one list per byte.
#include "text.h"

#include <cstring>

TextListsRecord TextLists = {};

namespace {

// The bitmap face covers the printable 7-bit codes only.
constexpr unsigned char FirstBitmapCode = 32;
constexpr GLsizei BitmapGlyphCount = 96;  // codes 32..127

// The outline face reserves 256 names but builds 255 glyphs (codes 0..254);
// the last name stays an empty list.
constexpr GLsizei OutlineListCount = 256;
constexpr DWORD OutlineGlyphCount = 255;

// Matched against the character cell height, in the DC's logical units.
constexpr int FontCellHeight = 51;

HFONT CreateTextFont(const char* faceName) {
  return CreateFontA(FontCellHeight, 0, 0, 0, FW_THIN, FALSE, FALSE, FALSE,
                     ANSI_CHARSET, OUT_TT_PRECIS, CLIP_DEFAULT_PRECIS,
                     ANTIALIASED_QUALITY, 0, faceName);
}

// A glyph without ink (the space) is recorded by wglUseFontBitmaps as a
// glBitmap with no pixels that only moves the raster position. Some drivers
// (Mesa 22) drop that move when the call is compiled into a display list, and
// words then run together. Re-record each such glyph as a 1 x 1 bitmap with
// no bit set and the same move: it draws nothing and advances.
void RecordBlankGlyphsWithTheirAdvance(HDC deviceContext) {
  const MAT2 identity = {{0, 1}, {0, 0}, {0, 0}, {0, 1}};
  static const GLubyte noInk = 0;
  for (GLsizei k = 0; k < BitmapGlyphCount; ++k) {
    GLYPHMETRICS metrics;
    const UINT code = FirstBitmapCode + static_cast<UINT>(k);
    if (GetGlyphOutlineA(deviceContext, code, GGO_BITMAP, &metrics, 0, nullptr,
                         &identity) != 0) {
      continue;  // has ink (or no glyph at all): the list is right as made
    }
    glNewList(TextLists.bitmapFontBase + static_cast<GLuint>(k), GL_COMPILE);
    glBitmap(1, 1, 0.0f, 0.0f, metrics.gmCellIncX, metrics.gmCellIncY, &noInk);
    glEndList();
  }
}

bool InBitmapFace(char byte) {
  const unsigned char code = static_cast<unsigned char>(byte);
  return code >= FirstBitmapCode && code < FirstBitmapCode + BitmapGlyphCount;
}

}  // namespace

void BuildFonts(HDC deviceContext, const char* faceName) {
  TextLists.bitmapFontBase = glGenLists(BitmapGlyphCount);
  HFONT font = CreateTextFont(faceName);
  HGDIOBJ previousFont = SelectObject(deviceContext, font);
  wglUseFontBitmapsA(deviceContext, FirstBitmapCode, BitmapGlyphCount,
                     TextLists.bitmapFontBase);
  RecordBlankGlyphsWithTheirAdvance(deviceContext);
  SelectObject(deviceContext, previousFont);
  DeleteObject(font);

  TextLists.outlineFontBase = glGenLists(OutlineListCount);
  font = CreateTextFont(faceName);
  previousFont = SelectObject(deviceContext, font);
  // Deviation 0.0 asks for the finest curves (one design unit); extrusion
  // 0.0 keeps the glyphs flat.
  wglUseFontOutlinesA(deviceContext, 0, OutlineGlyphCount,
                      TextLists.outlineFontBase, 0.0f, 0.0f, WGL_FONT_POLYGONS,
                      TextLists.outlineGlyphMetrics);
  SelectObject(deviceContext, previousFont);
  DeleteObject(font);
}

void PrintBitmapText(float x, float y, const char* text) {
  glRasterPos2f(x, y);
  glPushAttrib(GL_LIST_BIT);
  // A byte of value code calls list bitmapFontBase - 32 + code.
  glListBase(TextLists.bitmapFontBase - FirstBitmapCode);
  // Bytes outside 32..127 would call names beyond the face's 96 lists, which
  // may belong to the outline face (glyph polygons that also move the
  // model-view matrix). They are skipped: the text is sent as runs of bytes
  // inside the face, which for the usual text is one call with all of it.
  const size_t length = std::strlen(text);
  size_t start = 0;
  do {
    size_t end = start;
    while (end < length && InBitmapFace(text[end])) ++end;
    if (end > start || length == 0) {
      glCallLists(static_cast<GLsizei>(end - start), GL_UNSIGNED_BYTE,
                  text + start);
    }
    start = end;
    while (start < length && !InBitmapFace(text[start])) ++start;
  } while (start < length);
  glPopAttrib();
}

void PrintOutlineText(const char* text) {
  glPushAttrib(GL_LIST_BIT);
  glListBase(TextLists.outlineFontBase);
  glCallLists(static_cast<GLsizei>(std::strlen(text)), GL_UNSIGNED_BYTE, text);
  glPopAttrib();
}

void DeleteFonts() {
  glDeleteLists(TextLists.bitmapFontBase, BitmapGlyphCount);
  glDeleteLists(TextLists.outlineFontBase, OutlineListCount);
}
