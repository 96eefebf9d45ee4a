#include "console/pulldown.h"

namespace torvask {

const ColourScheme DeviceChooserColours{0x0F, 0x02, 0x70, 0x0B, 0x0A, 0x08, 0x0C};
const ColourScheme DeviceShownColours{0x07, 0x02, 0x70, 0x0A, 0x0A, 0x08, 0x07};
const ColourScheme GeometryListColours{0xF0, 0xF1, 0x0E, 0x1F, 0x0E, 0xF7, 0x0C};

int PullDownList(int, int, const char* const*, const std::uint16_t*, const char*, const char*, int,
                 int, int, const ColourScheme&) {
    return -1;
}

}  // namespace torvask
