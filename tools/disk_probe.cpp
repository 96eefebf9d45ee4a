// A test tool: attaches one path as BIOS drive 80h through the Linux disk set and calls the
// platform's INT 13h functions on it directly, printing each answer on one line, so that the
// end-to-end tests can check image layouts, statuses and writes without running a whole conversion.
//
//   disk_probe [--geometry=H/S] PATH params | read LBA COUNT | write LBA COUNT BYTE ...
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "disk/sector_io.h"
#include "linux/disks/disk_set.h"
#include "linux/host/bios_disks.h"
#include "linux/safety/guarded_write.h"

using namespace torvask;

namespace {

std::uint64_t number(const char* s) {
    return std::strtoull(s, nullptr, 0);
}

}  // namespace

int main(int argc, char** argv) {
    int at = 1;
    DiskSet disks;
    GuardedWrite writer(disks);
    if (at < argc && std::strncmp(argv[at], "--geometry=", 11) == 0) {
        unsigned heads = 0, sectors = 0;
        if (std::sscanf(argv[at] + 11, "%u/%u", &heads, &sectors) != 2) return 2;
        disks.setGeometry(TrackGeometry{heads, sectors});
        ++at;
    }
    if (at >= argc) return 2;
    if (const Status attached = disks.attach({argv[at++]}); !attached) {
        std::printf("refused %s\n", attached.error().line.raw().c_str());
        return 0;
    }
    for (const auto& report : disks.openReport())
        std::printf("report %s\n", report.raw().c_str());
    std::vector<std::uint8_t> buffer(1 << 20);
    while (at < argc) {
        const std::string cmd = argv[at++];
        if (cmd == "params") {
            std::uint8_t edd[30] = {30, 0};
            const std::uint8_t s48 = BiosGetParametersExt(disks, 0x80, edd);
            DriveGeometryRecord g;
            std::memcpy(g.edd.data(), edd, sizeof edd);
            const DriveParametersAnswer a = BiosGetParameters(disks, 0x80);
            std::printf("48h %02X %llu %u 08h %02X %02X %02X %02X\n", s48,
                        static_cast<unsigned long long>(g.totalSectors()), g.bytesPerSector(),
                        a.status, a.ch, a.cl, a.dh);
        } else if (cmd == "read" || cmd == "write") {
            if (at + (cmd == "read" ? 2 : 3) > argc) return 2;
            const std::uint64_t lba = number(argv[at++]);
            const std::uint16_t count = static_cast<std::uint16_t>(number(argv[at++]));
            std::uint8_t packet[16] = {16, 0};
            packet[2] = static_cast<std::uint8_t>(count);
            packet[3] = static_cast<std::uint8_t>(count >> 8);
            for (int i = 0; i < 8; ++i)
                packet[8 + i] = static_cast<std::uint8_t>(lba >> (8 * i));
            if (cmd == "read") {
                std::memset(buffer.data(), 0xEE, buffer.size());
                const std::uint8_t s = BiosExtendedRead(disks, 0x80, packet, buffer);
                // The status, then the first and last byte of what the sectors held.
                const std::size_t bytes = std::min<std::size_t>(count * 512u, buffer.size());
                const std::size_t last = bytes == 0 ? 0 : bytes - 1;
                std::printf("read %02X %02X %02X\n", s, buffer[0], buffer[last]);
            } else {
                const int fill = static_cast<int>(number(argv[at++]));
                std::memset(buffer.data(), fill, buffer.size());
                std::printf("write %02X\n", BiosExtendedWrite(disks, writer, 0x80, packet, buffer));
            }
        } else {
            return 2;
        }
    }
    return 0;
}
