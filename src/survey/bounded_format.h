// Bounded formatting of the survey's text lines: printf-style into a fixed buffer, never past
// its end; a value too long for the buffer is cut and the text stays zero-terminated.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdio>

namespace torvask {

// The number of characters written (without the zero), at most size - 1.
[[gnu::format(printf, 3, 4)]] inline std::size_t formatInto(char* buffer, std::size_t size,
                                                            const char* format, ...) {
    if (size == 0) return 0;
    std::va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(buffer, size, format, args);
    va_end(args);
    if (n < 0) {
        buffer[0] = '\0';
        return 0;
    }
    return static_cast<std::size_t>(n) < size ? static_cast<std::size_t>(n) : size - 1;
}

}  // namespace torvask
