// The terminal's description (terminfo, through ncursesw's low-level interface), kept apart so
// that the capability macros of <term.h> stay out of the rest of the terminal code.
#pragma once

#include <string>
#include <string_view>

namespace torvask::termcaps {

// Reads the description of $TERM for the terminal open on `fd`; false when there is none.
bool Setup(int fd);
void Release();

// A string capability, or nullptr when the terminal lacks it.
const char* Str(const char* name);
int Num(const char* name);  // -1 when absent
bool Flag(const char* name);
// Appends a capability with up to two parameters to `out`, without its delay padding; false
// when the terminal lacks it. A description's string whose % codes do not fit the parameters
// it takes (a string where a number is passed, a parameter beyond them) is never expanded: the
// capability's ANSI sequence goes instead, or nothing for one that has none.
bool Put(std::string& out, const char* name);
bool Put(std::string& out, const char* name, int p1);
bool Put(std::string& out, const char* name, int p1, int p2);

// Whether the % codes of `cap` take at most `params` numbers and nothing else: no string
// operation (%s, %l), no parameter beyond them, no code unknown to terminfo. A capability
// without parameters holds no % code at all.
bool ParametersHold(std::string_view cap, int params);
// `s` with its delay padding ($<5>, $<2.5*/>) taken out.
std::string WithoutPadding(std::string_view s);

}  // namespace torvask::termcaps
