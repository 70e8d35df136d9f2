// Displaying a DIB held in a movable global memory block: a logical palette
// from its colour table, and painting onto a device context. A program that
// shows bitmaps needs them; the saver, which only writes them, does not.
#pragma once

#include <windows.h>

#include "framework/gdi_object.h"

// Builds a logical palette from the DIB's colour table and attaches it to
// `palette`. FALSE for a bitmap without a colour table, one the check
// refuses, or when no palette could be created.
BOOL MakeDibPalette(HGLOBAL dib, CPalette* palette);

// Paints the `source` rectangle of the DIB (bitmap pixels) onto `destination`
// (logical units) of `dc`: copied when the sizes match, else stretched with
// the COLORONCOLOR mode, which stays set. The copy takes its rows from where
// the rectangle lies in the picture, bottom-up or top-down; the stretch
// passes the source rectangle's top unchanged, as a distance from the
// picture's bottom edge. `palette`, when given, is selected
// as a background palette for the call. Returns the GDI call's result (scan
// lines drawn, 0 on failure); 0 without touching `dc` for a null block, a
// bitmap the check refuses, a rectangle whose width or height is 0 or below
// or does not fit in 32 bits, or rectangles that GDI's 32-bit arithmetic
// cannot place on each other without wrapping.
int DrawDibToDevice(HDC dc, const RECT& destination, HGLOBAL dib,
                    const RECT& source, CPalette* palette);
