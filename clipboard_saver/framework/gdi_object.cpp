/*
 * Deletes the owned GDI handle on destruction, or when Attach replaces it with another.
 */
#include "framework/gdi_object.h"

CGdiObject::~CGdiObject() {
  if (object_) DeleteObject(object_);
}

BOOL CGdiObject::Attach(HGDIOBJ object) {
  if (!object) return FALSE;
  if (object_ && object_ != object) DeleteObject(object_);
  object_ = object;
  return TRUE;
}
