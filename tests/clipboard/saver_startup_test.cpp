// How the clipboard saver turns its process command line into the output
// path, and what its file-error report says.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/command_line.h"
#include "framework/document.h"
#include "output_path.h"
#include "wine_path.h"

namespace {

struct TailCase {
  const char* name;
  const char* commandLine;
  const char* tail;  // what follows the program name and its blanks
};

TEST(SkipProgramName, LeavesTheTextAfterTheNameAndItsBlanks) {
  const TailCase cases[] = {
      {"plain name", "saver.exe out.bmp", "out.bmp"},
      {"quoted name with blanks", "\"C:\\Program Files\\saver.exe\" out.bmp",
       "out.bmp"},
      {"quoted name straight before the text", "\"saver.exe\"out.bmp",
       "out.bmp"},
      {"unterminated quote takes the whole line", "\"saver.exe out.bmp", ""},
      {"a quote inside an unquoted name does not group",
       "sa\"ver .exe\" out.bmp", ".exe\" out.bmp"},
      {"name alone", "saver.exe", ""},
      {"name and blanks only", "saver.exe  \t ", ""},
      {"tabs and control codes count as blanks", "saver.exe \t\x01\x1F out.bmp",
       "out.bmp"},
      // Codes above 127 read as unsigned are not blanks: a name or a path in
      // a code page with accented letters stays whole.
      {"accented letter in the name", "caf\xE9 saver.exe out.bmp",
       "saver.exe out.bmp"},
      {"accented letter starting the path", "saver.exe \xE9t\xE9.bmp",
       "\xE9t\xE9.bmp"},
      {"inner and trailing blanks are kept", "saver.exe a  b.bmp  ",
       "a  b.bmp  "},
      {"quotes after the name are kept", "saver.exe \"a b.bmp\" ",
       "\"a b.bmp\" "},
      {"empty line", "", ""},
  };
  for (const TailCase& c : cases) {
    EXPECT_EQ(std::string(SkipProgramName(c.commandLine)), c.tail) << c.name;
  }
}

struct PathCase {
  const char* name;
  const char* text;
  const char* path;
};

// Blanks after a closing quote are not part of the name: the system drops
// blanks at the end of a file name, so `"a b.bmp" ` can only mean a b.bmp.
TEST(OutputPathFromCommandLine, DropsOnePairOfQuotesAroundThePathAndBlanksAfter) {
  const PathCase cases[] = {
      {"plain", "C:\\a b\\out.bmp", "C:\\a b\\out.bmp"},
      {"trailing blanks stay", "out.bmp  ", "out.bmp  "},
      {"wholly quoted", "\"C:\\a b\\out.bmp\"", "C:\\a b\\out.bmp"},
      {"empty quotes", "\"\"", ""},
      {"blank after the closing quote", "\"out.bmp\" ", "out.bmp"},
      {"blanks and tabs after the closing quote",
       "\"C:\\my shots\\a.bmp\" \t ", "C:\\my shots\\a.bmp"},
      {"blank inside the quotes stays", "\"out.bmp \" ", "out.bmp "},
      {"two quoted parts stay whole", "\"a\" \"b\" ", "\"a\" \"b\" "},
      {"text after the closing quote stays", "\"a\" b", "\"a\" b"},
      {"blank before the opening quote", " \"out.bmp\"", " \"out.bmp\""},
      {"quote inside", "\"a\"b\"", "\"a\"b\""},
      {"opening quote only", "\"out.bmp", "\"out.bmp"},
      {"closing quote only", "out.bmp\"", "out.bmp\""},
      {"a lone quote", "\"", "\""},
      {"nothing", "", ""},
  };
  for (const PathCase& c : cases) {
    EXPECT_EQ(OutputPathFromCommandLine(c.text), c.path) << c.name;
  }
}

struct ReportCase {
  const char* name;
  const char* path;
  int cause;  // -1: no exception object
  BOOL saving;
  UINT prompt;
  const char* text;
};

TEST(SaveLoadExceptionText, TellsTheCauseInPlainWordsOrFallsBackToThePrompt) {
  const ReportCase cases[] = {
      {"missing folder", "C:\\x\\y.bmp", CFileException::badPath, FALSE,
       AFX_IDP_FAILED_TO_OPEN_DOC,
       "The file C:\\x\\y.bmp could not be opened: the folder does not "
       "exist, or the name is not valid."},
      {"held by another program", "y.bmp", CFileException::sharingViolation,
       FALSE, AFX_IDP_FAILED_TO_OPEN_DOC,
       "The file y.bmp could not be opened: another program is using it."},
      {"disk full while saving", "y.bmp", CFileException::diskFull, TRUE,
       AFX_IDP_FAILED_TO_SAVE_DOC,
       "The file y.bmp could not be written: the disk is full."},
      {"empty path", "", CFileException::badPath, FALSE,
       AFX_IDP_FAILED_TO_OPEN_DOC,
       "The file could not be opened: no file name was given."},
      {"generic cause gives the prompt", "y.bmp", CFileException::generic,
       FALSE, AFX_IDP_FAILED_TO_OPEN_DOC, "The file could not be opened."},
      {"no cause recorded gives the prompt", "y.bmp", CFileException::none,
       FALSE, AFX_IDP_FAILED_TO_OPEN_DOC, "The file could not be opened."},
      {"no exception gives the prompt", "y.bmp", -1, TRUE,
       AFX_IDP_FAILED_TO_SAVE_DOC, "The file could not be written."},
      {"unknown prompt falls back by direction", "y.bmp", 999, TRUE, 0,
       "The file could not be written."},
  };
  for (const ReportCase& c : cases) {
    const CFileException error(c.cause, 0, c.path);
    EXPECT_EQ(SaveLoadExceptionText(c.path, c.cause < 0 ? nullptr : &error,
                                     c.saving, c.prompt),
              c.text)
        << c.name;
  }
}

// The built program's resources: icon group 103, the application manifest
// and the version resource, and nothing else (no menus, dialogs or string
// tables). What the manifest and the version say is read with the resource
// compiler (the ProgramFiles test).
BOOL CALLBACK CollectType(HMODULE, LPSTR type, LONG_PTR context) {
  auto* types = reinterpret_cast<std::vector<ULONG_PTR>*>(context);
  types->push_back(IS_INTRESOURCE(type) ? reinterpret_cast<ULONG_PTR>(type) : 0);
  return TRUE;
}

TEST(ClipboardSaverExe, CarriesIconGroup103AManifestAVersionAndNothingElse) {
  const std::string path = WindowsPath(CLIPBOARD_SAVER_EXE);
  HMODULE module = LoadLibraryExA(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  ASSERT_NE(module, nullptr) << path << " error " << GetLastError();
  EXPECT_NE(FindResourceA(module, MAKEINTRESOURCEA(103), RT_GROUP_ICON), nullptr);
  std::vector<ULONG_PTR> types;
  EnumResourceTypesA(module, CollectType, reinterpret_cast<LONG_PTR>(&types));
  const std::vector<ULONG_PTR> expected = {
      reinterpret_cast<ULONG_PTR>(RT_ICON),
      reinterpret_cast<ULONG_PTR>(RT_GROUP_ICON),
      reinterpret_cast<ULONG_PTR>(RT_VERSION),
      reinterpret_cast<ULONG_PTR>(RT_MANIFEST)};
  EXPECT_EQ(types, expected)
      << "resource types 3 (icon), 14 (icon group), 16 (version) and 24 "
         "(manifest)";
  FreeLibrary(module);
}

}  // namespace
