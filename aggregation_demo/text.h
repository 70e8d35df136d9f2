// Text as OpenGL display lists built from a TrueType face: a bitmap face
// (codes 32..127) for raster text and a flat outline face (codes 0..254).
#pragma once

#include <windows.h>
#include <GL/gl.h>

extern GLuint BitmapFontBase;   // first of 96 lists, code 32 + k
extern GLuint OutlineFontBase;  // first of 256 lists, code + k; the last empty
extern GLYPHMETRICSFLOAT OutlineGlyphMetrics[256];

// Builds both faces from the named font on the device context, whose
// rendering context must be current.
void BuildFonts(HDC deviceContext, const char* faceName);

// Draws text with the bitmap face from raster position (x, y).
void PrintBitmapText(float x, float y, const char* text);

// Draws text with the outline face at the current model-view origin.
void PrintOutlineText(const char* text);

// Deletes both list ranges in the current rendering context.
void DeleteFonts();
