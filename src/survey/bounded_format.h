// Bounded formatting of the survey's text lines: printf-style into a fixed buffer, never past
// its end; a value too long for the buffer is cut and the text stays zero-terminated.
#pragma once

#include <cstddef>

namespace torvask {

// The number of characters written (without the zero), at most size - 1. Takes the part of
// printf that the lines use, with its meaning: the flags '-' and '0', a width and a
// precision (digits, not '*'), the length 'l', and the conversions d, i, u, x, X, c, s and %.
[[gnu::format(printf, 3, 4)]] std::size_t formatInto(char* buffer, std::size_t size,
                                                     const char* format, ...);

}  // namespace torvask
