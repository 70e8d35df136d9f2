// How the helper tells the script that runs it what happened: one
// "key=value" line per fact on standard output, flushed at once, so that a
// script reading the output as it grows sees each fact as soon as it holds.
// Values are UTF-8 text. Line feeds, carriage returns, tabs, backslashes and
// bytes outside printable ASCII are escaped (\n, \r, \t, \\, \xHH), so each
// value stays on its line.
#pragma once

#include <windows.h>

#include <string>

constexpr int kHelperFailed = 2;
constexpr int kHelperUsage = 64;

void Report(const char* key, const std::string& value);
void Report(const char* key, unsigned long value);

// Reports "error=WHAT" and returns kHelperFailed.
int Fail(const std::string& what);

// A whole number in C notation (decimal, 0x... hexadecimal) that is all of
// text and fits a DWORD. False for anything else ("", "abc", "12x", "-1"): a
// mode refuses such an argument rather than take it for 0.
bool ParseNumber(const std::string& text, DWORD* value);

// The message box as a person reads it, one record:
// box=N (the box's number in this run), pid, caption, text, buttons (e.g.
// "IDYES,IDNO"), icon and style (its MB_ buttons and icon bits, -1 when they
// match no style).
void ReportMessageBox(HWND box, int number);
