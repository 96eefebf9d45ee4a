#include "convert/translate.h"

namespace torvask {

std::uint8_t mapPc98Kind(std::uint8_t) {
    return 0;
}
void fitChs(MbrPartitionEntry&, std::uint16_t, std::uint16_t) {}
int translatePc98Table(std::span<const std::uint8_t>, std::int32_t, std::int32_t, std::uint16_t,
                       std::uint16_t, std::span<std::uint8_t>, TranslationListing& listing) {
    listing.lineCount = 0;
    return 0;
}

}  // namespace torvask
