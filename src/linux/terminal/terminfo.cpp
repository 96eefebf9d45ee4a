#include "linux/terminal/terminfo.h"

#include <curses.h>
#include <term.h>

namespace torvask::termcaps {

namespace {

std::string* sink = nullptr;

int putOne(int c) {
    if (sink != nullptr) sink->push_back(static_cast<char>(c));
    return c;
}

bool emit(std::string& out, const char* s) {
    if (s == nullptr) return false;
    sink = &out;
    tputs(s, 1, putOne);
    sink = nullptr;
    return true;
}

}  // namespace

bool Setup(int fd) {
    int status = 0;
    // With a status pointer setupterm reports a missing description instead of printing it.
    return setupterm(nullptr, fd, &status) == OK && status == 1;
}

void Release() {
    if (cur_term != nullptr) del_curterm(cur_term);
}

const char* Str(const char* name) {
    char* s = tigetstr(name);
    // NOLINTNEXTLINE(performance-no-int-to-ptr): tigetstr's answer for a name that is no string
    if (s == nullptr || s == reinterpret_cast<char*>(-1)) return nullptr;
    return s;
}

int Num(const char* name) {
    const int n = tigetnum(name);
    return n < 0 ? -1 : n;
}

bool Flag(const char* name) {
    return tigetflag(name) > 0;
}

bool Put(std::string& out, const char* name) {
    return emit(out, Str(name));
}

bool Put(std::string& out, const char* name, int p1) {
    const char* s = Str(name);
    if (s == nullptr) return false;
    return emit(out, tiparm(s, p1));
}

bool Put(std::string& out, const char* name, int p1, int p2) {
    const char* s = Str(name);
    if (s == nullptr) return false;
    return emit(out, tiparm(s, p1, p2));
}

}  // namespace torvask::termcaps
