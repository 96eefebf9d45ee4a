/*
 * Backs the program's Platform calls with plain containers that a test fills beforehand and reads
 * afterwards. Disk services log the call, consult the injected failures, look the drive up, and
 * only then touch its sparse sector map. Video services work on `screen`, the same object the text
 * readers use. Keys and input lines are queues consumed from the front, while output piles up in
 * `out` and `err` until the test clears it. Waiting for an unscripted key and ending the process
 * are both exceptions, so control returns to the test.
 */
#include "test_platform.h"

#include <algorithm>
#include <cstring>

#include "formats/edd.h"
#include "platform/bios_answers.h"

namespace torvask {

// Fills psp_ through makeCommandTailArea at once, so commandTailArea has a built answer before a
// test sets a tail of its own.
TestPlatform::TestPlatform() {
    setCommandTail("");
}

// Adding a drive number again wipes the earlier disk, contents and counters included, because a
// fresh TestDisk is assigned over it. The reference stays good while other drives come and go,
// since map nodes do not move; removeDisk of this drive ends it.
TestDisk& TestPlatform::addDisk(std::uint8_t drive, std::uint64_t sectorCount,
                                std::uint16_t bytesPerSector) {
    TestDisk& d = disks_[drive];
    d = TestDisk{};
    d.sectorCount = sectorCount;
    d.bytesPerSector = bytesPerSector;
    return d;
}

TestDisk* TestPlatform::disk(std::uint8_t drive) {
    auto it = disks_.find(drive);
    return it == disks_.end() ? nullptr : &it->second;
}

void TestPlatform::removeDisk(std::uint8_t drive) {
    disks_.erase(drive);
}

// Throws std::out_of_range for a drive not added. Each sector is replaced whole: 700 bytes at LBA
// 5 of a 512-byte disk fill sector 5 and put 188 bytes plus 324 zeros in sector 6. It looks at
// neither sectorCount nor readOnly and leaves writeCount alone, so a test can prepare a
// write-protected disk with it.
void TestPlatform::putSectors(std::uint8_t drive, std::uint64_t lba,
                              std::span<const std::uint8_t> bytes) {
    TestDisk& d = disks_.at(drive);
    const std::size_t size = d.bytesPerSector;
    for (std::size_t off = 0; off < bytes.size(); off += size, ++lba) {
        std::vector<std::uint8_t> sector(size, 0);
        std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(off),
                    std::min(size, bytes.size() - off), sector.begin());
        d.sectors[lba] = std::move(sector);
    }
}

// A stored sector is appended at its own length, so a test that writes to `sectors` directly must
// store exactly bytesPerSector bytes, or everything after it shifts.
std::vector<std::uint8_t> TestPlatform::sectorBytes(std::uint8_t drive, std::uint64_t lba,
                                                    std::uint64_t count) {
    TestDisk& d = disks_.at(drive);
    std::vector<std::uint8_t> bytes;
    for (std::uint64_t i = 0; i < count; ++i) {
        auto it = d.sectors.find(lba + i);
        if (it == d.sectors.end()) {
            bytes.insert(bytes.end(), d.bytesPerSector, 0);
        } else {
            bytes.insert(bytes.end(), it->second.begin(), it->second.end());
        }
    }
    return bytes;
}

// Failures add up in the order given, and the earliest one that matches a call decides its status.
void TestPlatform::failService(std::uint8_t drive, DiskService service, std::uint8_t status,
                               std::optional<std::uint64_t> lba, int times) {
    failures_.push_back(Failure{drive, service, status, lba, times});
}

// Takes `f` by reference because a match uses up one of its `times`. An entry at 0 is spent but
// stays in the list and is passed over; a negative count is never lowered and so lasts until
// clearFailures.
std::optional<std::uint8_t> TestPlatform::failure(std::uint8_t drive, DiskService service,
                                                  std::uint64_t lba, std::uint64_t count) {
    for (Failure& f : failures_) {
        if (f.drive != drive || f.service != service || f.times == 0) continue;
        // The range is half-open: a transfer of 8 sectors from LBA 100 matches 107 but not 108. A
        // count of 0 is taken as 1, so the parameter services, which pass no range, match an
        // LBA-bound failure only when its LBA is 0.
        if (f.lba && !(*f.lba >= lba && *f.lba < lba + std::max<std::uint64_t>(count, 1))) continue;
        if (f.times > 0) --f.times;
        return f.status;
    }
    return std::nullopt;
}

void TestPlatform::pushKeys(const std::string& asciiKeys) {
    for (char c : asciiKeys)
        keys_.push_back(keys::ascii(c));
}

std::string TestPlatform::rowText(int row) const {
    return textAt(0, row, kScreenColumns);
}

// Stops at the right edge instead of wrapping, so the result can be shorter than `length`.
std::string TestPlatform::textAt(int col, int row, int length) const {
    std::string s;
    for (int i = 0; i < length && col + i < kScreenColumns; ++i) {
        s.push_back(static_cast<char>(screen.charAt(col + i, row)));
    }
    return s;
}

// Replaces both answers together to keep them consistent; a test that wants a mixed console
// assigns dosvAnswer or dbcsAnswer afterwards.
void TestPlatform::setJapanese(bool japanese) {
    dosvAnswer = dosvBiosAnswer(japanese);
    dbcsAnswer = dbcsTableAnswer(japanese);
}

void TestPlatform::setCommandTail(const std::string& tail) {
    psp_ = makeCommandTailArea(tail);
}

std::uint8_t TestPlatform::getVideoMode() {
    return screen.mode();
}
void TestPlatform::setVideoMode(std::uint8_t mode) {
    screen.setMode(mode);
}
void TestPlatform::scrollUp(std::uint8_t lines, std::uint8_t attr, std::uint8_t top,
                            std::uint8_t left, std::uint8_t bottom, std::uint8_t right) {
    screen.scrollUp(lines, attr, top, left, bottom, right);
}
void TestPlatform::getCursor(std::uint8_t& col, std::uint8_t& row) {
    screen.getCursor(col, row);
}
void TestPlatform::setCursor(std::uint8_t col, std::uint8_t row) {
    screen.setCursor(col, row);
}
void TestPlatform::writeCharAttr(std::uint8_t ch, std::uint8_t attr, std::uint16_t count) {
    screen.writeCharAttr(ch, attr, count);
}
void TestPlatform::writeString(std::uint8_t col, std::uint8_t row, std::uint8_t attr,
                               std::span<const std::uint8_t> text) {
    screen.writeString(col, row, attr, text);
}
void TestPlatform::readCells(std::uint8_t col, std::uint8_t row, std::span<std::uint8_t> dest) {
    screen.readCells(col, row, dest);
}
void TestPlatform::writeCells(std::uint8_t col, std::uint8_t row,
                              std::span<const std::uint8_t> src) {
    screen.writeCells(col, row, src);
}
std::span<std::uint8_t, kTextMemoryBytes> TestPlatform::textMemory() {
    return screen.memory();
}

// The divisor treats 0 heads or sectors per track as 1 to avoid dividing by zero, but the returned
// fields keep the raw values. With 16 heads and 63 sectors (1008 per cylinder), 100800 sectors
// give 100 cylinders, 500 give 1 and 2000000 give 1024.
TestPlatform::Geometry TestPlatform::geometryOf(const TestDisk& d) {
    // Cylinders as a BIOS counts them: whole cylinders of the disk, 1 to 1024.
    const std::uint64_t perCylinder = std::uint64_t{std::max<std::uint16_t>(d.heads, 1)} *
                                      std::max<std::uint16_t>(d.sectorsPerTrack, 1);
    return Geometry{
        static_cast<std::uint32_t>(std::clamp<std::uint64_t>(d.sectorCount / perCylinder, 1, 1024)),
        d.heads, d.sectorsPerTrack};
}

// The call is logged before anything can fail, so diskCalls holds failed calls too. An injected
// failure comes before the drive lookup and works even for a drive that was never added. The
// sector count is passed on in full, although the cylinders stop at 1024.
std::uint8_t TestPlatform::getDriveParametersExt(std::uint8_t drive,
                                                 std::span<std::uint8_t> result) {
    diskCalls.emplace_back(DiskService::GetParametersExt, drive);
    if (auto s = failure(drive, DiskService::GetParametersExt)) return *s;
    TestDisk* d = disk(drive);
    if (d == nullptr) return kBiosInvalidParameter;
    const Geometry g = geometryOf(*d);
    return fillEddResult(result, EddDriveInfo{g.cylinders, g.heads, g.sectorsPerTrack,
                                              d->sectorCount, d->bytesPerSector});
}

DriveParametersAnswer TestPlatform::getDriveParameters(std::uint8_t drive) {
    diskCalls.emplace_back(DiskService::GetParameters, drive);
    if (auto s = failure(drive, DiskService::GetParameters)) return {*s, 0, 0, 0};
    TestDisk* d = disk(drive);
    if (d == nullptr) return {kBiosInvalidParameter, 0, 0, 0};
    // A raw answer goes out untouched, which lets a test present parameters that the geometry
    // could not produce.
    if (d->rawParameters) return *d->rawParameters;
    const Geometry g = geometryOf(*d);
    return encodeDriveParameters(g.cylinders, g.heads, g.sectorsPerTrack);
}

std::uint8_t TestPlatform::extendedRead(std::uint8_t drive,
                                        std::span<const std::uint8_t, 16> packet,
                                        std::span<std::uint8_t> buffer) {
    diskCalls.emplace_back(DiskService::ExtendedRead, drive);
    // The packet is decoded ahead of the failure check because a failure may be bound to an LBA
    // inside the transfer.
    const DiskAddress a = decodeDiskAddressPacket(packet);
    if (auto s = failure(drive, DiskService::ExtendedRead, a.lba, a.count)) return *s;
    TestDisk* d = disk(drive);
    if (d == nullptr) return kBiosInvalidParameter;
    if (auto s = checkTransfer(a, d->bytesPerSector, d->sectorCount, buffer.size()); s != 0)
        return s;
    const std::vector<std::uint8_t> data = sectorBytes(drive, a.lba, a.count);
    // std::copy has no bound of its own; it relies on checkTransfer having accepted the buffer
    // size above.
    std::copy(data.begin(), data.end(), buffer.begin());
    return 0;
}

std::uint8_t TestPlatform::extendedWrite(std::uint8_t drive,
                                         std::span<const std::uint8_t, 16> packet,
                                         std::span<const std::uint8_t> buffer) {
    diskCalls.emplace_back(DiskService::ExtendedWrite, drive);
    const DiskAddress a = decodeDiskAddressPacket(packet);
    if (auto s = failure(drive, DiskService::ExtendedWrite, a.lba, a.count)) return *s;
    TestDisk* d = disk(drive);
    if (d == nullptr) return kBiosInvalidParameter;
    if (auto s = checkTransfer(a, d->bytesPerSector, d->sectorCount, buffer.size()); s != 0)
        return s;
    // Checked after checkTransfer, so a malformed request to a read-only disk gets that status and
    // not the write-protect one.
    if (d->readOnly) return kBiosWriteProtected;
    // Only the sectors the packet asks for are stored, even from a larger buffer. writeCount then
    // rises by one per successful call, however many sectors it wrote.
    putSectors(drive, a.lba, buffer.first(std::size_t{a.count} * d->bytesPerSector));
    ++d->writeCount;
    return 0;
}

// Throwing instead of blocking also lets a test stop the program at a prompt and look at the
// screen as it stands.
std::uint16_t TestPlatform::readKey() {
    if (keys_.empty()) throw KeysExhausted{};
    const std::uint16_t k = keys_.front();
    keys_.pop_front();
    return k;
}

// The `$` ends the text and is not captured; text without one is captured whole.
void TestPlatform::printString(std::span<const std::uint8_t> text) {
    for (std::uint8_t b : text) {
        if (b == '$') break;
        out.push_back(static_cast<char>(b));
    }
}

// Refused requests do not count as grants: with refuseAfter at 2, the third request and all later
// ones fail while it stays set. Blocks are filled with A5h so that code expecting zeroed memory
// shows up. Growing blocks_ moves the inner vectors without moving their bytes, so pointers handed
// out earlier stay valid.
DosBlock TestPlatform::allocateMemory(std::uint16_t paragraphs) {
    if (refuseParagraphsAtLeast && paragraphs >= *refuseParagraphsAtLeast) return {0, nullptr};
    if (refuseAfter && grants_ >= *refuseAfter) return {0, nullptr};
    ++grants_;
    // A paragraph count of 0 stands for the 64 KiB x 16 = 1 MiB limit of real mode; the 128 KiB
    // request (2000h paragraphs) is the largest the program makes.
    blocks_.emplace_back(static_cast<std::size_t>(paragraphs) * 16, 0xA5);
    // One spare paragraph separates neighbours: 10h paragraphs at 2345h put the next block at
    // 2356h.
    const std::uint16_t seg = nextSegment;
    nextSegment = static_cast<std::uint16_t>(nextSegment + paragraphs + 1);
    return {seg, blocks_.back().data()};
}

// Any handle other than standard error lands in `out`, mixed in call order with what printString
// wrote.
void TestPlatform::writeHandle(int handle, std::span<const std::uint8_t> bytes) {
    std::string& s = handle == kStderrHandle ? err : out;
    s.append(bytes.begin(), bytes.end());
}

// Returns -1 when no line is left, while an empty line gives 0. A line longer than `dest` is cut
// and its rest is lost, because the whole line leaves the queue. No line ending is added.
int TestPlatform::readLine(std::span<std::uint8_t> dest) {
    if (inputLines_.empty()) return -1;
    const std::string line = inputLines_.front();
    inputLines_.pop_front();
    const std::size_t n = std::min(line.size(), dest.size());
    std::copy_n(line.begin(), n, dest.begin());
    return static_cast<int>(n);
}

void TestPlatform::screenSetUp() {
    ++screenSetUps;
}

// Unwinds to the test, where exitStatusOf turns the exception into a status; nothing after the
// call runs, as [[noreturn]] demands.
void TestPlatform::exitProcess(std::uint8_t status) {
    throw ProcessExit{status};
}

}  // namespace torvask
