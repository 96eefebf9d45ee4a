// The keys of a PC keyboard as INT 16h AH=00h returns them: (scan code << 8) | ASCII, with
// ASCII 0 for the keys that have none. Both platforms give their keys in this form.
#pragma once

#include <cstdint>

namespace torvask::keys {
inline constexpr std::uint16_t Enter = 0x1C0D;
inline constexpr std::uint16_t Esc = 0x011B;
inline constexpr std::uint16_t Space = 0x3920;
inline constexpr std::uint16_t Tab = 0x0F09;
inline constexpr std::uint16_t ShiftTab = 0x0F00;
inline constexpr std::uint16_t Backspace = 0x0E08;
inline constexpr std::uint16_t Minus = 0x0C2D;
inline constexpr std::uint16_t Up = 0x4800;
inline constexpr std::uint16_t Down = 0x5000;
inline constexpr std::uint16_t Left = 0x4B00;
inline constexpr std::uint16_t Right = 0x4D00;
inline constexpr std::uint16_t Home = 0x4700;
inline constexpr std::uint16_t End = 0x4F00;
inline constexpr std::uint16_t PgUp = 0x4900;
inline constexpr std::uint16_t PgDn = 0x5100;
inline constexpr std::uint16_t Ins = 0x5200;
inline constexpr std::uint16_t Del = 0x5300;
inline constexpr std::uint16_t F1 = 0x3B00;  // F2..F10 follow at 3Ch..44h
inline constexpr std::uint16_t F11 = 0x8500;
inline constexpr std::uint16_t F12 = 0x8600;

// F1 to F12; 0 for any other number.
std::uint16_t function(int n);
// The key of one byte typed on a US keyboard (a control code as Ctrl and its letter); 0 for a
// byte beyond ASCII, which no single key gives.
std::uint16_t ofByte(std::uint8_t byte);
inline std::uint16_t ascii(char c) {
    return ofByte(static_cast<std::uint8_t>(c));
}
}  // namespace torvask::keys
