#include "framework/gdi_object.h"

CGdiObject::~CGdiObject() { DeleteObject(); }

BOOL CGdiObject::Attach(HGDIOBJ object) {
  if (!object) return FALSE;
  if (object_ && object_ != object) ::DeleteObject(object_);
  object_ = object;
  return TRUE;
}

HGDIOBJ CGdiObject::Detach() {
  HGDIOBJ object = object_;
  object_ = nullptr;
  return object;
}

BOOL CGdiObject::DeleteObject() {
  HGDIOBJ object = Detach();
  return object ? ::DeleteObject(object) : FALSE;
}
