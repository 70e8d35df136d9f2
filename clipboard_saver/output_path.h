// The output path of the utility, taken from its command-line text.
#pragma once

#include <string>

// The whole command-line text, unsplit: blanks inside it and at its end are
// part of the path. A text that is one pair of double quotes around the path,
// perhaps followed by blanks, gives what is inside the quotes: a double quote
// can never be part of a Windows file name, and the system drops blanks at
// the end of a file name anyway, so `"C:\my shots\a.bmp" ` names
// C:\my shots\a.bmp.
std::string OutputPathFromCommandLine(const char* commandLineText);
