// The utility's file object over a Win32 file handle. Reads, writes and
// queries that the system refuses raise CFileException; a failed Open returns
// FALSE and records why in the exception object it is handed.
#pragma once

#include <windows.h>

#include <string>

class CFileException {
 public:
  // Why a file operation failed, derived from the system's error code.
  enum Cause {
    none = 0,
    generic,
    fileNotFound,
    badPath,
    tooManyOpenFiles,
    accessDenied,
    invalidFile,
    hardIO,
    sharingViolation,
    lockViolation,
    diskFull,
  };

  explicit CFileException(int cause = none, LONG osError = -1,
                          const char* fileName = nullptr);

  int cause;
  LONG osError;          // the Win32 error code, -1 when there is none
  std::string fileName;  // the path as it was given to Open, may be empty
};

class CFile {
 public:
  // Open flags: one access mode, one sharing mode, optionally modeCreate.
  enum OpenFlags : UINT {
    modeRead = 0x0000,
    modeWrite = 0x0001,
    modeReadWrite = 0x0002,
    shareExclusive = 0x0010,  // no other opener may read or write
    shareDenyWrite = 0x0020,
    shareDenyRead = 0x0030,
    shareDenyNone = 0x0040,
    modeCreate = 0x1000,  // create the file, or empty an existing one
  };

  CFile() = default;
  virtual ~CFile();  // closes the file if it is still open, raising nothing
  CFile(const CFile&) = delete;
  CFile& operator=(const CFile&) = delete;

  // Opens `fileName`, a path in the process code page (UTF-8 in the saver,
  // whose manifest sets it). On failure returns FALSE and, when
  // `error` is given, fills it with the cause, the system error and the path.
  // A file already open in this object is closed first.
  BOOL Open(const char* fileName, UINT openFlags,
            CFileException* error = nullptr);

  // Reads up to `count` bytes at the current position and returns how many
  // were read: fewer only at the end of the file.
  UINT Read(void* buffer, UINT count);

  // Writes all `count` bytes at the current position.
  void Write(const void* buffer, UINT count);

  // Length of the whole file in bytes, wherever the position is.
  ULONGLONG GetLength() const;

  // Cuts or extends the file to `length` bytes and moves the position to
  // its end.
  void SetLength(ULONGLONG length);

  // Gives up the handle, and raises when the system reports that the file
  // could not be closed cleanly (bytes held back may then be lost). A test
  // file object overrides it to stand for such a system.
  virtual void Close();

 private:
  [[noreturn]] void Raise(DWORD osError) const;

  HANDLE handle_ = INVALID_HANDLE_VALUE;
  std::string fileName_;
};
