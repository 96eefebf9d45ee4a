#include "linux/host/host_platform.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

#include "linux/host/bios_disks.h"
#include "platform/bios_answers.h"
#include "platform/pc_keys.h"

namespace torvask {

LinuxPlatform::LinuxPlatform(const std::string& commandTail, bool japanese)
    : japanese_(japanese), psp_(makeCommandTailArea(commandTail)) {}

Status LinuxPlatform::start(bool draw, bool writes) {
    return terminal_.start(japanese_, draw, writes);
}

void LinuxPlatform::setScriptedKeys(std::vector<std::uint16_t> keys) {
    scriptedKeys_ = std::move(keys);
    nextScriptedKey_ = 0;
}

std::uint8_t LinuxPlatform::getVideoMode() {
    return terminal_.screen().mode();
}
void LinuxPlatform::setVideoMode(std::uint8_t mode) {
    terminal_.screen().setMode(mode);
}
void LinuxPlatform::scrollUp(std::uint8_t lines, std::uint8_t attr, std::uint8_t top,
                             std::uint8_t left, std::uint8_t bottom, std::uint8_t right) {
    terminal_.screen().scrollUp(lines, attr, top, left, bottom, right);
}
void LinuxPlatform::getCursor(std::uint8_t& col, std::uint8_t& row) {
    terminal_.screen().getCursor(col, row);
}
void LinuxPlatform::setCursor(std::uint8_t col, std::uint8_t row) {
    constexpr int kDriveListRow = 2;
    if (rowShift_ && col == 0 && row == rowShift_->from) {
        row = static_cast<std::uint8_t>(rowShift_->to);
        rowShift_.reset();
    } else if (col == 0 && row == kDriveListRow) {
        const std::uint64_t scrolled = terminal_.screen().wholeScrolls() - scrollsAtSetUp_;
        const auto rows = static_cast<std::uint64_t>(startupRows_);
        if (rows > scrolled) row = static_cast<std::uint8_t>(row + (rows - scrolled));
    }
    terminal_.screen().setCursor(col, row);
}

void LinuxPlatform::screenSetUp() {
    startupRows_ = 0;
    const bool onScreen = terminal_.showsOnScreen(kStderrHandle);
    if (noticesLogged_ && !onScreen) return;
    noticesLogged_ = true;
    const int before = terminal_.screen().cursorRow();
    for (const HostLine& line : notices_)
        writeHostLine(line);
    if (onScreen) startupRows_ = terminal_.screen().cursorRow() - before;
    scrollsAtSetUp_ = terminal_.screen().wholeScrolls();
}
void LinuxPlatform::writeCharAttr(std::uint8_t ch, std::uint8_t attr, std::uint16_t count) {
    terminal_.screen().writeCharAttr(ch, attr, count);
}
void LinuxPlatform::writeString(std::uint8_t col, std::uint8_t row, std::uint8_t attr,
                                std::span<const std::uint8_t> text) {
    terminal_.screen().writeString(col, row, attr, text);
}
void LinuxPlatform::readCells(std::uint8_t col, std::uint8_t row, std::span<std::uint8_t> dest) {
    terminal_.screen().readCells(col, row, dest);
}
void LinuxPlatform::writeCells(std::uint8_t col, std::uint8_t row,
                               std::span<const std::uint8_t> src) {
    terminal_.screen().writeCells(col, row, src);
}
std::span<std::uint8_t, kTextMemoryBytes> LinuxPlatform::textMemory() {
    return terminal_.screen().memory();
}

std::uint8_t LinuxPlatform::getDriveParametersExt(std::uint8_t drive,
                                                  std::span<std::uint8_t> result) {
    return BiosGetParametersExt(disks_, drive, result);
}
DriveParametersAnswer LinuxPlatform::getDriveParameters(std::uint8_t drive) {
    return BiosGetParameters(disks_, drive);
}
std::uint8_t LinuxPlatform::extendedRead(std::uint8_t drive,
                                         std::span<const std::uint8_t, dap::size> packet,
                                         std::span<std::uint8_t> buffer) {
    return BiosExtendedRead(disks_, drive, packet, buffer);
}
std::uint8_t LinuxPlatform::extendedWrite(std::uint8_t drive,
                                          std::span<const std::uint8_t, dap::size> packet,
                                          std::span<const std::uint8_t> buffer) {
    return BiosExtendedWrite(disks_, writer_, drive, packet, buffer);
}

DosvBiosAnswer LinuxPlatform::queryDosvBios() {
    return dosvBiosAnswer(japanese_);
}

DbcsTableAnswer LinuxPlatform::dbcsLeadByteTable() {
    return dbcsTableAnswer(japanese_);
}

void LinuxPlatform::writeHostLine(const HostLine& line) {
    const int before = terminal_.screen().cursorRow();
    if (terminal_.writeHostLine(kStderrHandle, line)) {
        const int after = terminal_.screen().cursorRow();
        if (after > before + 1) rowShift_ = RowShift{before + 1, after};
    }
}

std::uint16_t LinuxPlatform::readKey() {
    rowShift_.reset();
    std::uint16_t key = keys::Esc;
    if (scriptedKeys_) {
        // The screen shows the question as it would for a person; the answer is the list's.
        terminal_.present();
        if (nextScriptedKey_ < scriptedKeys_->size()) key = (*scriptedKeys_)[nextScriptedKey_++];
    } else {
        key = terminal_.readKey();
    }
    // A question separates the read from the write (see expireSnapshots).
    disks_.expireSnapshots();
    return key;
}

void LinuxPlatform::printString(std::span<const std::uint8_t> text) {
    const auto end = std::find(text.begin(), text.end(), static_cast<std::uint8_t>('$'));
    terminal_.writeHandle(kStdoutHandle, text.first(static_cast<std::size_t>(end - text.begin())));
}

void LinuxPlatform::UnmapBlock::operator()(std::uint8_t* p) const {
    ::munmap(p, bytes);
}

DosBlock LinuxPlatform::allocateMemory(std::uint16_t paragraphs) {
    // Blocks live as long as the platform, which the program keeps until the process ends, as
    // DOS keeps its blocks; each gets a segment of its own. Each is fresh pages mapped from
    // the system, which come zeroed and cost nothing until touched: a block taken from the
    // heap would be cleared byte by byte, though the program reads little of it.
    // A block of no paragraphs still has an address of its own, as DOS gives it.
    const std::size_t bytes = std::max<std::size_t>(std::size_t{paragraphs} * 16, 1);
    void* mapped =
        ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) return {0, nullptr};
    auto* data = static_cast<std::uint8_t*>(mapped);
    blocks_.emplace_back(data, UnmapBlock{bytes});
    const std::uint16_t seg = nextSegment_;
    nextSegment_ = static_cast<std::uint16_t>(nextSegment_ + paragraphs + 1);
    return {seg, data};
}

void LinuxPlatform::writeHandle(int handle, std::span<const std::uint8_t> bytes) {
    terminal_.writeHandle(handle, bytes);
}

int LinuxPlatform::readLine(std::span<std::uint8_t> dest) {
    rowShift_.reset();
    const int length = terminal_.readLine(dest);
    disks_.expireSnapshots();  // as after a key
    return length;
}

bool LinuxPlatform::transcribesBoxes() {
    return !terminal_.showsOnScreen(kStderrHandle);
}

void LinuxPlatform::exitProcess(std::uint8_t status) {
    terminal_.finish();
#if defined(__SANITIZE_ADDRESS__)
    std::exit(status);  // the leak check runs at exit
#else
    // As DOS ends a program: the kernel closes the disks and frees the memory; nothing of
    // ours is left to write once the terminal is finished.
    std::fflush(nullptr);
    std::_Exit(status);
#endif
}

}  // namespace torvask
