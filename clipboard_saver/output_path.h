// The output path of the utility, taken from its command-line text.
#pragma once

#include <string>

// The whole command-line text, unsplit: blanks inside it and at its end are
// part of the path. A text wholly enclosed in one pair of double quotes loses
// that pair, since a double quote can never be part of a Windows file name.
std::string OutputPathFromCommandLine(const char* commandLineText);
