/*
 * Defines the constant image; the header's extern declaration gives it external linkage.
 */
#include "formats/ipl_image.h"

namespace torvask {

const std::array<std::uint8_t, 256> Pc98IplImage{};

}  // namespace torvask
