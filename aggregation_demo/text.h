// Text as OpenGL display lists built from a TrueType face: a bitmap face
// (codes 32..127) for raster text and a flat outline face (codes 0..254).
#pragma once

#include <windows.h>
#include <GL/gl.h>

// The display lists of both faces, reserved and filled by BuildFonts and
// owned by the rendering context they were built in.
struct TextListsRecord {
  GLuint bitmapFontBase;   // first of 96 lists: code 32 + k
  GLuint outlineFontBase;  // first of 256 lists: code k; the last one empty
  GLYPHMETRICSFLOAT outlineGlyphMetrics[256];  // filled for codes 0..254
};
extern TextListsRecord TextLists;

// Builds both faces from the named font on the device context, whose
// rendering context must be current.
void BuildFonts(HDC deviceContext, const char* faceName);

// Draws text with the bitmap face from raster position (x, y).
void PrintBitmapText(float x, float y, const char* text);

// Draws text with the outline face at the current model-view origin.
void PrintOutlineText(const char* text);

// Deletes both list ranges in the current rendering context.
void DeleteFonts();
