// The in-memory test platform: disks 80h..8Fh of any sector size and count whose services can
// be made to fail, scripted keys and standard input, captured standard output and error, the
// text memory readable cell by cell, an English or Japanese console and a DOS allocator that
// can refuse. Every Part is unit-tested on it.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/pc_keys.h"
#include "platform/platform.h"
#include "platform/text_screen.h"

namespace torvask {

// Thrown by exitProcess: the test catches it and reads the status.
struct ProcessExit {
    std::uint8_t status;
};

// Thrown when the program waits for a key that the test did not script.
struct KeysExhausted {};

// Disk services by function number, for failure injection.
enum class DiskService : std::uint8_t {
    GetParametersExt = 0x48,
    GetParameters = 0x08,
    ExtendedRead = 0x42,
    ExtendedWrite = 0x43,
};

struct TestDisk {
    std::uint16_t bytesPerSector = 512;
    std::uint64_t sectorCount = 0;
    // Function 08h answer; derived from the geometry below unless `rawParameters` is set.
    std::uint16_t heads = 16;
    std::uint16_t sectorsPerTrack = 63;
    std::optional<DriveParametersAnswer> rawParameters;
    // Sparse contents: sectors not present read as zeros.
    std::map<std::uint64_t, std::vector<std::uint8_t>> sectors;
    // Writes are refused with 03h, as on a write-protected disk.
    bool readOnly = false;
    int writeCount = 0;
};

class TestPlatform final : public Platform {
  public:
    TestPlatform();

    // --- disks ---
    TestDisk& addDisk(std::uint8_t drive, std::uint64_t sectorCount,
                      std::uint16_t bytesPerSector = 512);
    TestDisk* disk(std::uint8_t drive);
    void removeDisk(std::uint8_t drive);
    // Copies `bytes` onto the disk from `lba` on (whole sectors, the last one zero-padded).
    void putSectors(std::uint8_t drive, std::uint64_t lba, std::span<const std::uint8_t> bytes);
    std::vector<std::uint8_t> sectorBytes(std::uint8_t drive, std::uint64_t lba,
                                          std::uint64_t count = 1);
    // Make `service` of `drive` fail with `status`; with `lba`, only for transfers that
    // include that LBA. `times` < 0: always; otherwise for that many calls.
    void failService(std::uint8_t drive, DiskService service, std::uint8_t status,
                     std::optional<std::uint64_t> lba = std::nullopt, int times = -1);
    void clearFailures() { failures_.clear(); }
    // Every disk service call, in order: (function, drive).
    std::vector<std::pair<DiskService, std::uint8_t>> diskCalls;

    // --- keys and standard input ---
    void pushKey(std::uint16_t key) { keys_.push_back(key); }
    void pushKeys(const std::string& asciiKeys);  // each character as its key
    std::size_t keysLeft() const { return keys_.size(); }
    void pushInputLine(const std::string& line) { inputLines_.push_back(line); }

    // --- captured streams ---
    std::string out;  // standard output bytes
    std::string err;  // standard error bytes

    // --- screen ---
    TextScreen screen;
    // The characters of one row (80 bytes) as a string.
    std::string rowText(int row) const;
    // The characters of `length` cells from (col,row).
    std::string textAt(int col, int row, int length) const;

    // --- console and DOS ---
    void setJapanese(bool japanese);
    DosvBiosAnswer dosvAnswer{true, 0x86, 0};
    DbcsTableAnswer dbcsAnswer{true, 0};
    void setCommandTail(const std::string& tail);
    // Allocation: each request gets the next segment; `refuseParagraphsAtLeast` refuses
    // requests of that many paragraphs or more; `refuseAfter` refuses after that many grants.
    std::uint16_t nextSegment = 0x2345;
    std::optional<std::uint16_t> refuseParagraphsAtLeast;
    std::optional<int> refuseAfter;
    int beeps = 0;
    // How often the program said its screen is set up.
    int screenSetUps = 0;
    // transcribesBoxes: standard error off the screen, as a file or a pipe is on Linux.
    bool transcribes = false;

    // Platform
    std::uint8_t getVideoMode() override;
    void setVideoMode(std::uint8_t mode) override;
    void scrollUp(std::uint8_t lines, std::uint8_t attr, std::uint8_t top, std::uint8_t left,
                  std::uint8_t bottom, std::uint8_t right) override;
    void getCursor(std::uint8_t& col, std::uint8_t& row) override;
    void setCursor(std::uint8_t col, std::uint8_t row) override;
    void writeCharAttr(std::uint8_t ch, std::uint8_t attr, std::uint16_t count) override;
    void writeString(std::uint8_t col, std::uint8_t row, std::uint8_t attr,
                     std::span<const std::uint8_t> text) override;
    void readCells(std::uint8_t col, std::uint8_t row, std::span<std::uint8_t> dest) override;
    void writeCells(std::uint8_t col, std::uint8_t row, std::span<const std::uint8_t> src) override;
    std::span<std::uint8_t, kTextMemoryBytes> textMemory() override;
    std::uint8_t getDriveParametersExt(std::uint8_t drive, std::span<std::uint8_t> result) override;
    DriveParametersAnswer getDriveParameters(std::uint8_t drive) override;
    std::uint8_t extendedRead(std::uint8_t drive, std::span<const std::uint8_t, 16> packet,
                              std::span<std::uint8_t> buffer) override;
    std::uint8_t extendedWrite(std::uint8_t drive, std::span<const std::uint8_t, 16> packet,
                               std::span<const std::uint8_t> buffer) override;
    DosvBiosAnswer queryDosvBios() override { return dosvAnswer; }
    std::uint16_t readKey() override;
    void printString(std::span<const std::uint8_t> text) override;
    DosBlock allocateMemory(std::uint16_t paragraphs) override;
    DbcsTableAnswer dbcsLeadByteTable() override { return dbcsAnswer; }
    std::span<const std::uint8_t, 128> commandTailArea() override { return psp_; }
    void writeHandle(int handle, std::span<const std::uint8_t> bytes) override;
    int readLine(std::span<std::uint8_t> dest) override;
    [[noreturn]] void exitProcess(std::uint8_t status) override;
    void screenSetUp() override;
    bool transcribesBoxes() override { return transcribes; }

  private:
    struct Failure {
        std::uint8_t drive;
        DiskService service;
        std::uint8_t status;
        std::optional<std::uint64_t> lba;
        int times;
    };
    struct Geometry {
        std::uint32_t cylinders, heads, sectorsPerTrack;
    };
    static Geometry geometryOf(const TestDisk& d);
    std::optional<std::uint8_t> failure(std::uint8_t drive, DiskService service,
                                        std::uint64_t lba = 0, std::uint64_t count = 0);

    std::map<std::uint8_t, TestDisk> disks_;
    std::vector<Failure> failures_;
    std::deque<std::uint16_t> keys_;
    std::deque<std::string> inputLines_;
    std::array<std::uint8_t, 128> psp_{};
    std::vector<std::vector<std::uint8_t>> blocks_;
    int grants_ = 0;
};

}  // namespace torvask
