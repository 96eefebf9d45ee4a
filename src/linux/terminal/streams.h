// The standard streams and the terminal as byte sinks: standard output that is not the
// terminal gathered and written in pieces, a stream whose reader has gone left alone, and the
// writes that a signal handler may make. Process-wide, as the streams are.
#pragma once

#include <cstddef>
#include <string>

namespace torvask::streams {

// Writes all of it to the terminal `fd`; what fails there has no one to tell.
void WriteTerminal(int fd, const char* data, std::size_t size);
void WriteTerminal(int fd, const std::string& s);

// Standard output or error (or another handle): all of it, unless the stream has ended (its
// reader is gone: EPIPE), after which nothing more is written to it. Async-signal-safe.
void WriteStream(int handle, const char* data, std::size_t size);
void WriteStream(int handle, const std::string& s);

// Standard output that is not the terminal is gathered in 4 KiB and written out before
// anything goes to standard error, before input is awaited, and when the program ends.
void BufferStdout(const std::string& text);
void FlushStdout();
// From a signal handler: what is gathered and not being written just now. Async-signal-safe.
void FlushStdoutForSignal();

}  // namespace torvask::streams
