/*
 * Wraps a Win32 file handle. Open maps access, sharing and creation flags onto CreateFileA and
 * records a failure in the caller's exception object. Read, Write, GetLength, SetLength and Close
 * instead throw a CFileException built by Raise. Every error code becomes a cause through one
 * table, and an unlisted code becomes generic. The handle is INVALID_HANDLE_VALUE whenever no file
 * is open, and the name given to Open stays with the object so that each raised exception names
 * the file.
 */
#include "framework/file.h"

namespace {

// System errors with a cause of their own; every other error is `generic`.
struct OsErrorCause {
  DWORD osError;
  int cause;
};
constexpr OsErrorCause kOsErrorCauses[] = {
    {ERROR_FILE_NOT_FOUND, CFileException::fileNotFound},
    {ERROR_PATH_NOT_FOUND, CFileException::badPath},
    {ERROR_INVALID_NAME, CFileException::badPath},
    {ERROR_INVALID_DRIVE, CFileException::badPath},
    {ERROR_BAD_NETPATH, CFileException::badPath},
    {ERROR_FILENAME_EXCED_RANGE, CFileException::badPath},
    {ERROR_TOO_MANY_OPEN_FILES, CFileException::tooManyOpenFiles},
    {ERROR_ACCESS_DENIED, CFileException::accessDenied},
    {ERROR_WRITE_PROTECT, CFileException::accessDenied},
    {ERROR_INVALID_HANDLE, CFileException::invalidFile},
    {ERROR_CRC, CFileException::hardIO},
    {ERROR_READ_FAULT, CFileException::hardIO},
    {ERROR_WRITE_FAULT, CFileException::hardIO},
    {ERROR_GEN_FAILURE, CFileException::hardIO},
    {ERROR_SHARING_VIOLATION, CFileException::sharingViolation},
    {ERROR_LOCK_VIOLATION, CFileException::lockViolation},
    {ERROR_HANDLE_DISK_FULL, CFileException::diskFull},
    {ERROR_DISK_FULL, CFileException::diskFull},
};

// The cause that a Win32 error code (GetLastError) stands for.
int CauseFromOsError(LONG osError) {
  // Several codes share a cause, e.g. ERROR_WRITE_PROTECT and ERROR_ACCESS_DENIED both give
  // accessDenied.
  for (const OsErrorCause& entry : kOsErrorCauses) {
    if (static_cast<LONG>(entry.osError) == osError) return entry.cause;
  }
  return CFileException::generic;
}

// The low two bits pick the access; 3, which no flag names, falls to read-only. E.g. modeWrite |
// shareExclusive | modeCreate (0x1011) gives GENERIC_WRITE here, no sharing below and
// CREATE_ALWAYS in Open.
DWORD AccessFromFlags(UINT flags) {
  switch (flags & 0x3) {
    case CFile::modeWrite: return GENERIC_WRITE;
    case CFile::modeReadWrite: return GENERIC_READ | GENERIC_WRITE;
    default: return GENERIC_READ;
  }
}

DWORD SharingFromFlags(UINT flags) {
  // Bits 0x70 pick the sharing; shareDenyRead lets other openers only write.
  switch (flags & 0x70) {
    case CFile::shareDenyWrite: return FILE_SHARE_READ;
    case CFile::shareDenyRead: return FILE_SHARE_WRITE;
    case CFile::shareDenyNone: return FILE_SHARE_READ | FILE_SHARE_WRITE;
    default: return 0;  // shareExclusive, and no sharing mode at all
  }
}

}  // namespace

CFileException::CFileException(int cause_, LONG osError_, const char* fileName_)
    : cause(cause_), osError(osError_), fileName(fileName_ ? fileName_ : "") {}

CFile::~CFile() {
  if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
}

BOOL CFile::Open(const char* fileName, UINT openFlags, CFileException* error) {
  // An earlier handle is closed without checking the result, so reopening never throws.
  if (handle_ != INVALID_HANDLE_VALUE) {
    CloseHandle(handle_);
    handle_ = INVALID_HANDLE_VALUE;
  }
  // Kept for Raise, so later exceptions name the file even after a failed Open.
  fileName_ = fileName ? fileName : "";
  // Without modeCreate the file must already exist.
  const DWORD creation =
      (openFlags & modeCreate) ? CREATE_ALWAYS : OPEN_EXISTING;
  HANDLE handle = CreateFileA(fileName_.c_str(), AccessFromFlags(openFlags),
                              SharingFromFlags(openFlags), nullptr, creation,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    // Read straight after the failure, before any other call can replace the thread's last error.
    const LONG osError = static_cast<LONG>(GetLastError());
    if (error) {
      error->cause = CauseFromOsError(osError);
      error->osError = osError;
      error->fileName = fileName_;
    }
    return FALSE;
  }
  handle_ = handle;
  return TRUE;
}

UINT CFile::Read(void* buffer, UINT count) {
  // Raise throws, so the loop never runs on a closed object.
  if (handle_ == INVALID_HANDLE_VALUE) Raise(ERROR_INVALID_HANDLE);
  // A single ReadFile may return less than asked before the end (pipes,
  // devices); keep reading until the count is met or nothing more comes.
  BYTE* at = static_cast<BYTE*>(buffer);
  UINT total = 0;
  while (total < count) {
    DWORD done = 0;
    if (!ReadFile(handle_, at + total, count - total, &done, nullptr)) {
      const DWORD osError = GetLastError();
      // End of file reported as an error ends the read like a zero count, returning the bytes got
      // so far.
      if (osError == ERROR_HANDLE_EOF) break;
      Raise(osError);
    }
    if (done == 0) break;  // end of the file
    total += done;
  }
  return total;
}

void CFile::Write(const void* buffer, UINT count) {
  if (handle_ == INVALID_HANDLE_VALUE) Raise(ERROR_INVALID_HANDLE);
  DWORD done = 0;
  if (!WriteFile(handle_, buffer, count, &done, nullptr)) Raise(GetLastError());
  // A disk file takes everything or fails; a short write means no space.
  if (done != count) Raise(ERROR_DISK_FULL);
}

ULONGLONG CFile::GetLength() const {
  if (handle_ == INVALID_HANDLE_VALUE) Raise(ERROR_INVALID_HANDLE);
  LARGE_INTEGER length;
  if (!GetFileSizeEx(handle_, &length)) Raise(GetLastError());
  return static_cast<ULONGLONG>(length.QuadPart);
}

void CFile::SetLength(ULONGLONG length) {
  if (handle_ == INVALID_HANDLE_VALUE) Raise(ERROR_INVALID_HANDLE);
  LARGE_INTEGER at;
  at.QuadPart = static_cast<LONGLONG>(length);
  // The end is set where the pointer stands, so the pointer must move first; it then stays at the
  // new end.
  if (!SetFilePointerEx(handle_, at, nullptr, FILE_BEGIN) ||
      !SetEndOfFile(handle_)) {
    Raise(GetLastError());
  }
}

void CFile::Close() {
  if (handle_ == INVALID_HANDLE_VALUE) return;
  // The member is cleared before closing, so a failed close still leaves the object closed and the
  // destructor never closes the handle a second time.
  HANDLE handle = handle_;
  handle_ = INVALID_HANDLE_VALUE;
  if (!CloseHandle(handle)) Raise(GetLastError());
}

void CFile::Raise(DWORD osError) const {
  // The exception keeps the system code, its cause and the name given to Open.
  const LONG error = static_cast<LONG>(osError);
  throw CFileException(CauseFromOsError(error), error,
                       fileName_.c_str());
}
