// The process command line as the program's start reads it.
#pragma once

// Blanks as the process start-up counts them after the program name: every
// code from 1 to 32.
bool IsBlank(char c);

// What follows the program name and the blanks after it in a process command
// line. A program name that begins with a double quote runs to the next
// double quote (which is skipped too), or to the end; otherwise it runs up to
// the first character whose code is 32 or less. Then every character with a
// code from 1 to 32 is skipped. The rest is returned unchanged.
const char* SkipProgramName(const char* commandLine);
