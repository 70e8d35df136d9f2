// Owners of GDI object handles. An object owns the handle attached to it and
// deletes it when it is destroyed or another handle is attached.
#pragma once

#include <windows.h>

class CGdiObject {
 public:
  CGdiObject() = default;
  virtual ~CGdiObject();
  CGdiObject(const CGdiObject&) = delete;
  CGdiObject& operator=(const CGdiObject&) = delete;

  // Takes ownership of `object`. A null handle is refused (FALSE) and leaves
  // the owner as it was; otherwise a handle owned before is deleted first.
  BOOL Attach(HGDIOBJ object);

  HGDIOBJ GetSafeHandle() const { return object_; }

 private:
  HGDIOBJ object_ = nullptr;
};

class CPalette : public CGdiObject {
 public:
  HPALETTE Handle() const { return static_cast<HPALETTE>(GetSafeHandle()); }
};
