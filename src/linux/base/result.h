// The host's one error type: a value, or the line that says why there is none. The line is a
// HostLine, so that a path in an error is quoted on the screen like every other line. A run
// unwinds with TORVASK_TRY and turns the error into its line and status in one place.
#pragma once

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>
#include <utility>

#include "linux/base/host_line.h"

namespace torvask {

// The error of a failed step: its line, and the errno that caused it where one did (0
// otherwise), so that a caller can tell "not there" from "not allowed".
struct HostError {
    HostLine line;
    int error = 0;
    // Which step of an operation of several failed, where its caller answers each step in
    // its own way (the guarded write's WriteStep); 0 where it is not said.
    int step = 0;
    // The byte (from 0) at which the failure lies, where the step names one (the guarded
    // write's read back: the first byte that differs from what was written).
    std::optional<std::uint64_t> byte = std::nullopt;
};

// An error line made of text pieces and paths, ending in the system's reason for `error`.
inline HostError SystemError(HostLine line, int error) {
    line.add(": ").add(std::strerror(error));
    return HostError{std::move(line), error};
}

template <typename T>
class [[nodiscard]] Result {
  public:
    Result(T value) : value_(std::move(value)) {}          // NOLINT(google-explicit-constructor)
    Result(HostError error) : error_(std::move(error)) {}  // NOLINT(google-explicit-constructor)
    Result(HostLine line) : error_(HostError{std::move(line), 0}) {}  // NOLINT

    explicit operator bool() const { return !error_.has_value(); }
    bool ok() const { return !error_.has_value(); }

    T& value() & { return *value_; }
    const T& value() const& { return *value_; }
    T&& value() && { return std::move(*value_); }
    T* operator->() { return &*value_; }
    const T* operator->() const { return &*value_; }
    T& operator*() & { return *value_; }
    const T& operator*() const& { return *value_; }

    const HostError& error() const& { return *error_; }
    HostError&& error() && { return std::move(*error_); }

  private:
    std::optional<T> value_;
    std::optional<HostError> error_;
};

template <>
class [[nodiscard]] Result<void> {
  public:
    Result() = default;
    Result(HostError error) : error_(std::move(error)) {}  // NOLINT(google-explicit-constructor)
    Result(HostLine line) : error_(HostError{std::move(line), 0}) {}  // NOLINT

    explicit operator bool() const { return !error_.has_value(); }
    bool ok() const { return !error_.has_value(); }

    const HostError& error() const& { return *error_; }
    HostError&& error() && { return std::move(*error_); }

  private:
    std::optional<HostError> error_;
};

using Status = Result<void>;

}  // namespace torvask

// Returns the error of `expr` (a Result) from the enclosing function, which returns a Result.
#define TORVASK_TRY(expr)                                  \
    do {                                                   \
        auto torvask_try_result_ = (expr);                 \
        if (!torvask_try_result_) {                        \
            return std::move(torvask_try_result_).error(); \
        }                                                  \
    } while (false)

// Declares `var` as the value of `expr` (a Result), or returns its error. (`var` is a name
// being declared, which cannot stand in parentheses.)
#define TORVASK_TRY_ASSIGN(var, expr)                            \
    auto var##_result_ = (expr);                                 \
    if (!var##_result_) return std::move(var##_result_).error(); \
    auto var = std::move(var##_result_).value()  // NOLINT(bugprone-macro-parentheses)
