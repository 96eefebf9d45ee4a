// The platform of the Linux program: the terminal, the keyboard and the standard streams, the
// disks, and DOS's memory, command tail and language in the place of the PC BIOS and MS-DOS.
#pragma once

#include <array>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "linux/base/host_line.h"
#include "linux/disks/disk_set.h"
#include "linux/safety/guarded_write.h"
#include "linux/terminal/terminal.h"
#include "platform/platform.h"

namespace torvask {

class LinuxPlatform final : public Platform {
  public:
    // `commandTail`: the DOS command tail (at most 126 characters). `japanese`: the console
    // answers the language test as a Japanese DOS/V console.
    LinuxPlatform(const std::string& commandTail, bool japanese);

    LinuxTerminal& terminal() { return terminal_; }
    DiskSet& disks() { return disks_; }
    // The one writer of the disks: the BIOS disk write, and the Linux-side runs that write.
    GuardedWrite& writer() { return writer_; }
    // `draw`: the screen is drawn on the controlling terminal when there is one; `writes`: the
    // run may write a disk. The error: the line that says why the terminal cannot take such a run.
    Status start(bool draw = true, bool writes = true);
    // The keyboard gives these keys, in order, in place of the terminal's; once they are
    // used up, every key is Esc (--keys).
    void setScriptedKeys(std::vector<std::uint16_t> keys);

    // A line of the Linux side on standard error: on the screen in rows of at most 79
    // columns, drawn at once; redirected, its own bytes and a line feed. A line of several
    // rows is not overwritten by the log line that a run writes next: a run that goes on at
    // the row after the one it last wrote is moved below these rows.
    void writeHostLine(const HostLine& line);
    // Lines of the Linux side found before the program runs (a disk that cannot be opened, one
    // that cannot be written): logged when the program says its screen is set up
    // (screenSetUp), so that its clear does not take them away. Each set-up shows them again
    // on the screen; a standard error that is not the screen gets them once.
    void addNotice(HostLine line) { notices_.push_back(std::move(line)); }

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
    std::uint8_t extendedRead(std::uint8_t drive, std::span<const std::uint8_t, dap::size> packet,
                              std::span<std::uint8_t> buffer) override;
    std::uint8_t extendedWrite(std::uint8_t drive, std::span<const std::uint8_t, dap::size> packet,
                               std::span<const std::uint8_t> buffer) override;
    DosvBiosAnswer queryDosvBios() override;
    std::uint16_t readKey() override;
    void printString(std::span<const std::uint8_t> text) override;
    DosBlock allocateMemory(std::uint16_t paragraphs) override;
    DbcsTableAnswer dbcsLeadByteTable() override;
    std::span<const std::uint8_t, 128> commandTailArea() override { return psp_; }
    void writeHandle(int handle, std::span<const std::uint8_t> bytes) override;
    int readLine(std::span<std::uint8_t> dest) override;
    [[noreturn]] void exitProcess(std::uint8_t status) override;
    // Logs the notices (see addNotice).
    void screenSetUp() override;
    bool transcribesBoxes() override;

  private:
    LinuxTerminal terminal_;
    DiskSet disks_;
    GuardedWrite writer_{disks_};
    bool japanese_;
    std::optional<std::vector<std::uint16_t>> scriptedKeys_;
    std::size_t nextScriptedKey_ = 0;
    std::array<std::uint8_t, 128> psp_{};
    std::uint16_t nextSegment_ = 0x1A2B;
    // The rows a Linux-side line took on the screen: a move to column 0 of `from` (the row after
    // where the line began) goes to `to` (the row after the line) instead, once.
    struct RowShift {
        int from;
        int to;
    };
    std::optional<RowShift> rowShift_;
    // The rows that the start-up lines took below the title: the runs redraw the drive list
    // at row 2, where it lies on a screen without them, and on this screen it lies that many
    // rows lower, less the rows the screen has scrolled up since (`scrollsAtSetUp_`).
    int startupRows_ = 0;
    std::uint64_t scrollsAtSetUp_ = 0;
    std::vector<HostLine> notices_;
    bool noticesLogged_ = false;
    // The DOS blocks are pages of their own, given back with the size they were mapped with.
    struct UnmapBlock {
        std::size_t bytes = 0;
        void operator()(std::uint8_t* p) const;
    };
    std::vector<std::unique_ptr<std::uint8_t, UnmapBlock>> blocks_;
};

}  // namespace torvask
