// The terminal's description (terminfo, through ncursesw's low-level interface), kept apart so
// that the capability macros of <term.h> stay out of the rest of the terminal code.
#pragma once

#include <string>

namespace torvask::termcaps {

// Reads the description of $TERM for the terminal open on `fd`; false when there is none.
bool Setup(int fd);
void Release();

// A string capability, or nullptr when the terminal lacks it.
const char* Str(const char* name);
int Num(const char* name);  // -1 when absent
bool Flag(const char* name);
// Appends a capability with up to two parameters, padding applied, to `out`; false when the
// terminal lacks it.
bool Put(std::string& out, const char* name);
bool Put(std::string& out, const char* name, int p1);
bool Put(std::string& out, const char* name, int p1, int p2);

}  // namespace torvask::termcaps
