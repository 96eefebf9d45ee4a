// PullDwn4: a framed list with a title and a legend, for an interactive choice with the arrow
// keys or a plain display.
#pragma once

#include <cstdint>

namespace torvask {

inline constexpr std::uint16_t ItemDisabled = 1;
inline constexpr std::uint16_t ItemMarked = 2;

inline constexpr int ListChoose = 0;
inline constexpr int ListShowChosen = 1;
inline constexpr int ListShowPlain = 2;

struct ColourScheme {
    std::uint16_t normal, frame, highlight, title, spare, disabled, marked;
};

extern const ColourScheme DeviceChooserColours;
extern const ColourScheme DeviceShownColours;
extern const ColourScheme GeometryListColours;

// In ListChoose the chosen index, or -1 for Esc; -1 in the display modes and for no items.
int PullDownList(int x, int y, const char* const* items, const std::uint16_t* flags,
                 const char* title, const char* legend, int count, int selection, int mode,
                 const ColourScheme& colours);

}  // namespace torvask
