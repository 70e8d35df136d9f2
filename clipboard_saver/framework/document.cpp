/*
 * Turns a failed file open or write into a message for the user and shows it.
 * SaveLoadExceptionText picks the wording. An empty path gets a text without a name. A cause found
 * in the table gets the path and a phrase for that cause. Anything else gets the fixed prompt for
 * the given id. CDocument only pairs that text with its caption in a message box.
 */
#include "framework/document.h"

namespace {

// Why a file could not be used, in the user's words, by recorded cause.
// Causes missing here (none, generic) say nothing more than the prompt.
struct CauseReason {
  int cause;
  const char* reason;
};
constexpr CauseReason kCauseReasons[] = {
    {CFileException::fileNotFound, "it does not exist"},
    {CFileException::badPath,
     "the folder does not exist, or the name is not valid"},
    {CFileException::tooManyOpenFiles, "too many files are open"},
    {CFileException::accessDenied, "access to it is denied"},
    {CFileException::invalidFile, "it is not a usable file"},
    {CFileException::hardIO, "the device reported an error"},
    {CFileException::sharingViolation, "another program is using it"},
    {CFileException::lockViolation, "another program has locked part of it"},
    {CFileException::diskFull, "the disk is full"},
};

struct Prompt {
  UINT id;
  const char* text;
};
// PromptText's fallback relies on the open prompt being first and the save prompt second.
constexpr Prompt kPrompts[] = {
    {AFX_IDP_FAILED_TO_OPEN_DOC, "The file could not be opened."},
    {AFX_IDP_FAILED_TO_SAVE_DOC, "The file could not be written."},
};

// Null for no error object, or for a cause absent from the table such as none or generic; the
// caller then shows the prompt instead.
const char* ReasonFor(const CFileException* error) {
  if (!error) return nullptr;
  for (const CauseReason& entry : kCauseReasons) {
    if (entry.cause == error->cause) return entry.reason;
  }
  return nullptr;
}

// An id not in the table still yields a text: the prompt that matches `saving`.
const char* PromptText(UINT id, BOOL saving) {
  for (const Prompt& prompt : kPrompts) {
    if (prompt.id == id) return prompt.text;
  }
  return saving ? kPrompts[1].text : kPrompts[0].text;
}

}  // namespace

std::string SaveLoadExceptionText(const char* pathName,
                                  const CFileException* error, BOOL saving,
                                  UINT defaultPromptId) {
  const std::string path = pathName ? pathName : "";
  const char* verb = saving ? "written" : "opened";
  // A null or empty path is reported this way whatever the cause, since there is no name to show.
  if (path.empty()) {
    return std::string("The file could not be ") + verb +
           ": no file name was given.";
  }
  const char* reason = ReasonFor(error);
  // Without a reason the path is left out and the prompt text stands alone.
  if (!reason) return PromptText(defaultPromptId, saving);
  // E.g. path C:\a.bmp, saving TRUE and cause diskFull give "The file C:\a.bmp could not be
  // written: the disk is full."
  return "The file " + path + " could not be " + verb + ": " + reason + ".";
}

CDocument::CDocument(const char* caption) : caption_(caption ? caption : "") {}

void CDocument::ReportSaveLoadException(const char* pathName,
                                        const CFileException* error,
                                        BOOL saving, UINT defaultPromptId) {
  const std::string text =
      SaveLoadExceptionText(pathName, error, saving, defaultPromptId);
  MessageBoxA(nullptr, text.c_str(), caption_.c_str(),
              MB_OK | MB_ICONEXCLAMATION);
}
