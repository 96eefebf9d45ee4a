// The machine services that the program's logic calls: the PC BIOS (INT 10h video, INT 13h
// fixed disks, INT 15h DOS/V query, INT 16h keyboard) and MS-DOS (INT 21h). Every Part reaches
// the screen, keyboard, standard streams and disks only through this interface, so that the
// Linux platform and the in-memory test platform can stand behind it alike.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "formats/edd.h"

namespace torvask {

inline constexpr int kScreenColumns = 80;
inline constexpr int kScreenRows = 25;
inline constexpr std::size_t kTextMemoryBytes = std::size_t{kScreenColumns} * kScreenRows * 2;

// BIOS status bytes (AH after a failed INT 13h call) that the platforms report.
inline constexpr std::uint8_t kBiosInvalidParameter = 0x01;
inline constexpr std::uint8_t kBiosWriteProtected = 0x03;
inline constexpr std::uint8_t kBiosSectorNotFound = 0x04;
inline constexpr std::uint8_t kBiosUncorrectableRead = 0x10;
inline constexpr std::uint8_t kBiosDriveNotReady = 0xAA;
inline constexpr std::uint8_t kBiosUndefinedError = 0xBB;
inline constexpr std::uint8_t kBiosWriteFault = 0xCC;

// INT 13h AH=08h answer; status 0 means the carry flag was clear.
struct DriveParametersAnswer {
    std::uint8_t status;
    std::uint8_t ch;  // low 8 bits of the highest cylinder number
    std::uint8_t cl;  // bits 7-6: cylinder bits 9-8; bits 5-0: sectors per track
    std::uint8_t dh;  // highest head number
};

// INT 15h AX=4900h answer.
struct DosvBiosAnswer {
    bool carry;
    std::uint8_t ah;
    std::uint8_t bl;  // 0: double-byte (Japanese) mode, 1: English mode
};

// INT 21h AX=6300h answer: `known` false when DOS left DS:SI as it was (call unknown);
// otherwise `firstWord` is the first 16-bit word of the lead-byte range table.
struct DbcsTableAnswer {
    bool known;
    std::uint16_t firstWord;
};

// INT 21h AH=48h answer: segment 0 means refused. `data` is the block's memory, whose
// paragraph 0 is `segment`.
struct DosBlock {
    std::uint16_t segment;
    std::uint8_t* data;
};

inline constexpr int kStdinHandle = 0;
inline constexpr int kStdoutHandle = 1;
inline constexpr int kStderrHandle = 2;

class Platform {
  public:
    virtual ~Platform() = default;

    // --- INT 10h, video page 0 ---
    // AH=0Fh: the current video mode (AL).
    virtual std::uint8_t getVideoMode() = 0;
    // AH=00h: set the mode; mode 3 is 80x25 colour text, cleared to blanks in 07h, cursor at 0,0.
    virtual void setVideoMode(std::uint8_t mode) = 0;
    // AH=06h: scroll the window (inclusive corners, clipped to the screen) up by `lines`,
    // filling with blanks in `attr`; 0 lines blanks the whole window.
    virtual void scrollUp(std::uint8_t lines, std::uint8_t attr, std::uint8_t top,
                          std::uint8_t left, std::uint8_t bottom, std::uint8_t right) = 0;
    // AH=03h: the cursor of page 0.
    virtual void getCursor(std::uint8_t& col, std::uint8_t& row) = 0;
    // AH=02h: move the cursor of page 0.
    virtual void setCursor(std::uint8_t col, std::uint8_t row) = 0;
    // AH=09h: `count` copies of `ch` in `attr` from the cursor onward; the cursor stays.
    virtual void writeCharAttr(std::uint8_t ch, std::uint8_t attr, std::uint16_t count) = 0;
    // AX=1300h: the bytes at (col,row) in `attr`, wrapping past column 79 and scrolling past
    // row 24; the cursor stays. Cells outside the screen are dropped.
    virtual void writeString(std::uint8_t col, std::uint8_t row, std::uint8_t attr,
                             std::span<const std::uint8_t> text) = 0;
    // AX=1310h (DOS/V): read dest.size() bytes of (character, attribute) pairs from (col,row).
    virtual void readCells(std::uint8_t col, std::uint8_t row, std::span<std::uint8_t> dest) = 0;
    // AX=1320h (DOS/V): write (character, attribute) pairs to (col,row).
    virtual void writeCells(std::uint8_t col, std::uint8_t row,
                            std::span<const std::uint8_t> src) = 0;
    // The colour text memory at B800:0000: 80x25 cells of (character, attribute).
    virtual std::span<std::uint8_t, kTextMemoryBytes> textMemory() = 0;

    // --- INT 13h fixed disks; each returns 0 (carry clear) or the BIOS status byte (AH) ---
    // AH=48h: fill the EDD result buffer whose size word (offset 0) the caller has set.
    virtual std::uint8_t getDriveParametersExt(std::uint8_t drive,
                                               std::span<std::uint8_t> result) = 0;
    // AH=08h: highest cylinder, sectors per track and highest head, encoded as a BIOS does.
    virtual DriveParametersAnswer getDriveParameters(std::uint8_t drive) = 0;
    // AH=42h: read the sectors that the disk address packet names (formats/edd.h) into `buffer`,
    // which stands for the packet's segment:offset. A buffer too small for them is refused (01h).
    virtual std::uint8_t extendedRead(std::uint8_t drive,
                                      std::span<const std::uint8_t, dap::size> packet,
                                      std::span<std::uint8_t> buffer) = 0;
    // AH=43h, AL=0: write them from `buffer`; success means the data is on the disk.
    virtual std::uint8_t extendedWrite(std::uint8_t drive,
                                       std::span<const std::uint8_t, dap::size> packet,
                                       std::span<const std::uint8_t> buffer) = 0;

    // --- INT 15h AX=4900h: DOS/V BIOS type ---
    virtual DosvBiosAnswer queryDosvBios() = 0;

    // --- INT 16h AH=00h: wait for a key; (scan code << 8) | ASCII ---
    virtual std::uint16_t readKey() = 0;

    // --- INT 21h ---
    // AH=09h: write `text` to standard output up to (not including) its first '$'.
    virtual void printString(std::span<const std::uint8_t> text) = 0;
    // AH=48h: allocate `paragraphs` x 16 bytes.
    virtual DosBlock allocateMemory(std::uint16_t paragraphs) = 0;
    // AX=6300h: the DBCS lead-byte table.
    virtual DbcsTableAnswer dbcsLeadByteTable() = 0;
    // Offsets 80h to FFh of the program segment prefix: length byte, command tail, 0Dh.
    virtual std::span<const std::uint8_t, 128> commandTailArea() = 0;
    // AH=40h: write bytes to a standard handle (1 output, 2 error).
    virtual void writeHandle(int handle, std::span<const std::uint8_t> bytes) = 0;
    // One line of standard input, as DOS reads a line: at most dest.size() bytes of it are
    // stored (the rest of the line is discarded), without its line end. Returns the stored
    // length, or -1 at the end of input.
    virtual int readLine(std::span<std::uint8_t> dest) = 0;
    // AH=4Ch: end the process with `status`, the output streams flushed. Never returns.
    [[noreturn]] virtual void exitProcess(std::uint8_t status) = 0;

    // --- The host ---
    // The program has set up its screen (80x25 text, cleared, the title in row 0, the cursor at
    // column 0 of row 1); from here on a host may show its own lines below the title. With
    // nothing of its own to show, the screen and the cursor stay as they are.
    virtual void screenSetUp() = 0;
    // Whether standard error lands off the screen (a file, a pipe): the message boxes then
    // log their texts and the keys that answered them there too, so that a scripted run
    // leaves a transcript. On the DOS console both share the screen: false.
    virtual bool transcribesBoxes() = 0;
};

// The platform that the program runs on; installed once before the entry runs.
Platform& platform();
void installPlatform(Platform& p);

}  // namespace torvask
