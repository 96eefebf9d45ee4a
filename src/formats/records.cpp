#include "formats/records.h"

namespace torvask {

MbrPartitionEntry readMbrEntry(std::span<const std::uint8_t>, int) {
    return {};
}
void writeMbrEntry(std::span<std::uint8_t>, int, const MbrPartitionEntry&) {}
ChsWord packChs(std::uint32_t, std::uint32_t) {
    return 0;
}
std::uint16_t chsCylinder(ChsWord) {
    return 0;
}
std::uint8_t chsSectorIndex(ChsWord) {
    return 0;
}
Pc98PartitionEntry readPc98Entry(std::span<const std::uint8_t>, int) {
    return {};
}
void writePc98Entry(std::span<std::uint8_t>, int, const Pc98PartitionEntry&) {}
MenuVersion detectMenuVersion(std::span<const std::uint8_t>) {
    return {"?.??", 0};
}
bool isPc98Ipl(std::span<const std::uint8_t>) {
    return false;
}
bool hasMbrData(std::span<const std::uint8_t>) {
    return false;
}
bool hasPc98Table(std::span<const std::uint8_t>) {
    return false;
}
bool hasBootMenu(std::span<const std::uint8_t>) {
    return false;
}

}  // namespace torvask
