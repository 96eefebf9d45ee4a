// Shared set-up of the fuzz targets: a fresh test platform and the start-up state that the
// entry builds before a run (type names, transfer buffer, screen save area, drive table).
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>

#include "disk/drive_table.h"
#include "disk/sector_io.h"
#include "frame/command/command_line.h"
#include "frame/entry/entry.h"
#include "survey/type_names.h"
#include "test_platform.h"

namespace torvask::fuzz {

// Reads fields off the front of the input; past its end every field reads as zero.
class Input {
  public:
    Input(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    std::uint8_t u8() { return at_ < size_ ? data_[at_++] : 0; }
    std::uint16_t u16() { return static_cast<std::uint16_t>(u8() | (u8() << 8)); }
    std::uint32_t u32() { return static_cast<std::uint32_t>(u16() | (std::uint32_t{u16()} << 16)); }
    std::uint64_t u64() { return u32() | (std::uint64_t{u32()} << 32); }
    // The next `n` bytes (fewer at the end of the input).
    std::span<const std::uint8_t> bytes(std::size_t n) {
        const std::size_t take = at_ < size_ ? std::min(n, size_ - at_) : 0;
        std::span<const std::uint8_t> s(data_ + at_, take);
        at_ += take;
        return s;
    }

  private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t at_ = 0;
};

inline void startUp(TestPlatform& p) {
    installPlatform(p);
    resetProcessState();
    BuildPartitionTypeNames();
    TransferBuffer = AllocTransferBuffer();
    ScreenSaveArea = p.allocateMemory(0x400).data;
    InitDriveTable();
}

// A line of the drive table or the listing must stay zero-terminated inside its buffer.
inline void requireTerminated(const char* buffer, std::size_t size) {
    if (std::memchr(buffer, 0, size) == nullptr) std::abort();
}

}  // namespace torvask::fuzz
