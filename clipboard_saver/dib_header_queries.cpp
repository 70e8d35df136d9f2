// The queries on a header alone, answered from its fields as the check reads
// them. A file of their own: a program that asks only the check does not
// carry them.
#include "dib.h"

WORD DibColorCount(const void* header) {
  return DibColorCount(ReadDibHeaderFields(header));
}

WORD DibColorTableBytes(const void* header) {
  return DibColorTableBytes(ReadDibHeaderFields(header));
}

DWORD DibColorMaskBytes(const void* header) {
  return DibColorMaskBytes(ReadDibHeaderFields(header));
}

const BYTE* DibBitsPointer(const void* header) {
  const DibHeaderFields fields = ReadDibHeaderFields(header);
  return static_cast<const BYTE*>(header) + fields.headerBytes +
         DibColorMaskBytes(fields) + DibColorTableBytes(fields);
}

LONG DibPixelWidth(const void* header) {
  return ReadDibHeaderFields(header).width;
}

LONG DibPixelHeight(const void* header) {
  return ReadDibHeaderFields(header).height;
}
