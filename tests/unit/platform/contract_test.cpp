// The contract of the platform interface, run over both platforms: the in-memory test platform
// and the Linux platform on image files. Each case is what platform.h promises a caller; a
// platform that drifts from the other (a different answer to the same question) fails here.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "formats/bytes.h"
#include "formats/edd.h"
#include "linux/host/host_platform.h"
#include "platform/platform.h"
#include "test_platform.h"

namespace torvask {
namespace {

// The disks every platform gets: 80h a small disk whose sector i is filled with the byte
// i + 1, 81h the same but write-protected, 82h a disk that a BIOS shows with 256 heads and
// 1024 cylinders (a geometry of 256 heads and 63 sectors, more than 1024 cylinders of them).
constexpr std::uint8_t kDisk = 0x80;
constexpr std::uint8_t kReadOnly = 0x81;
constexpr std::uint8_t kBig = 0x82;
// A drive number under which neither harness puts a disk.
constexpr std::uint8_t kAbsent = 0x8F;
constexpr std::uint64_t kSectors = 64;
// 1100 cylinders, more than the 1024 that the register answer can express, so the test of the
// drive parameters sees the limit at work.
constexpr std::uint64_t kBigSectors = 1100ull * 256 * 63;
// Nine characters, the leading space included.
constexpr char kTail[] = " /stat /c";

// Sector 5 is filled with 6, for example. The 64 sectors of the small disks use the values 1 to
// 64, so a byte read back names its sector.
std::vector<std::uint8_t> patternSectors(std::uint64_t count) {
    std::vector<std::uint8_t> bytes(count * 512);
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<std::uint8_t>(i / 512 + 1);
    return bytes;
}

// One platform with the disks above, and what a test needs to see of its streams.
class Harness {
  public:
    // Virtual because the fixture destroys the harness through a pointer to this base, and the
    // Linux one has files and descriptors to give back.
    virtual ~Harness() = default;
    virtual Platform& platform() = 0;
    // What the next calls write to standard output, up to takeStdout().
    virtual void captureStdout() = 0;
    // Goes with an earlier captureStdout(): the Linux harness puts back the descriptor that was
    // saved there.
    virtual std::string takeStdout() = 0;
    // Standard input holds `text` and then ends.
    virtual void feedStdin(const std::string& text) = 0;
    // The keyboard gives these keys, in order.
    virtual void feedKeys(const std::vector<std::uint16_t>& keys) = 0;
};

class TestPlatformHarness final : public Harness {
  public:
    // Builds in memory the same disks that the Linux harness makes from image files. The pattern
    // goes in first and the write protection is set last.
    explicit TestPlatformHarness(bool japanese) {
        p_.setJapanese(japanese);
        p_.setCommandTail(kTail);
        for (std::uint8_t drive : {kDisk, kReadOnly}) {
            p_.addDisk(drive, kSectors);
            p_.putSectors(drive, 0, patternSectors(kSectors));
        }
        p_.disk(kReadOnly)->readOnly = true;
        TestDisk& big = p_.addDisk(kBig, kBigSectors);
        big.heads = 256;
        big.sectorsPerTrack = 63;
    }
    Platform& platform() override { return p_; }
    void captureStdout() override { p_.out.clear(); }
    // The output stays in the buffer; the next captureStdout() is what empties it.
    std::string takeStdout() override { return p_.out; }
    void feedStdin(const std::string& text) override {
        // The test platform takes lines; what follows the last line end is a line of its own.
        std::size_t from = 0;
        // "abcdef\nxy\n" gives two lines and no empty third, because `from` then equals the size
        // of the text.
        while (from < text.size()) {
            const std::size_t end = text.find('\n', from);
            // Without a line end `end` is npos and the count is huge; substr cuts it to what is
            // left.
            p_.pushInputLine(text.substr(from, end - from));
            if (end == std::string::npos) break;
            from = end + 1;
        }
    }
    void feedKeys(const std::vector<std::uint16_t>& keys) override {
        for (std::uint16_t key : keys)
            p_.pushKey(key);
    }

  private:
    TestPlatform p_;
};

// Runs the real platform on image files in a folder of its own under /tmp. It redirects
// descriptors 0 and 1 of the whole test process, so what it changes there must be put back:
// standard output by takeStdout(), standard input by the destructor.
class LinuxPlatformHarness final : public Harness {
  public:
    explicit LinuxPlatformHarness(bool japanese) : p_(kTail, japanese) {
        // An array and not a pointer to a literal, since mkdtemp writes the final name into it.
        char dir[] = "/tmp/torvask-contract-XXXXXX";
        // A constructor cannot use the ASSERT macros, which return from the function, so a failed
        // set-up ends the process.
        if (::mkdtemp(dir) == nullptr) std::abort();
        dir_ = dir;
        const std::vector<std::uint8_t> pattern = patternSectors(kSectors);
        write(dir_ + "/disk.img", pattern, pattern.size());
        // Written while the file is still writable; the mode 0444 set next makes it the
        // write-protected disk.
        write(dir_ + "/readonly.img", pattern, pattern.size());
        ::chmod((dir_ + "/readonly.img").c_str(), 0444);
        // No bytes are written, only the size is set: about 9 GB that read as zeros and, where the
        // file system supports holes, take up hardly any space.
        write(dir_ + "/big.img", {}, kBigSectors * 512);
        // The BIOS of the Linux side reports 256 heads of 63 sectors when it is told to.
        p_.disks().setGeometry(TrackGeometry{256, 63});
        // The order of the paths matters: they become drives 80h, 81h and 82h, the numbers the
        // constants above give them.
        if (!p_.disks().attach({dir_ + "/disk.img", dir_ + "/readonly.img", dir_ + "/big.img"}))
            std::abort();
        // Kept so that the destructor can undo feedStdin().
        savedStdin_ = ::dup(0);
    }
    ~LinuxPlatformHarness() override {
        ::dup2(savedStdin_, 0);
        ::close(savedStdin_);
        // The folder must be empty before it can be removed. "/out" exists only after a capture;
        // for a missing name unlink just fails, and the result is not looked at.
        for (const char* name : {"/disk.img", "/readonly.img", "/big.img", "/out"})
            ::unlink((dir_ + name).c_str());
        ::rmdir(dir_.c_str());
    }
    Platform& platform() override { return p_; }
    void captureStdout() override {
        // Text still buffered in stdio, such as the test runner's own, would otherwise be flushed
        // into the capture file after the switch.
        std::fflush(stdout);
        savedStdout_ = ::dup(1);
        const int fd = ::open((dir_ + "/out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(fd, 1);
        ::close(fd);
    }
    // Standard output is restored before the file is read, so the report of a failed check goes
    // where it belongs. A file that cannot be opened gives an empty string.
    std::string takeStdout() override {
        ::dup2(savedStdout_, 1);
        ::close(savedStdout_);
        std::string text;
        if (FILE* f = std::fopen((dir_ + "/out").c_str(), "rb")) {
            char buf[256];
            for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;)
                text.append(buf, n);
            std::fclose(f);
        }
        return text;
    }
    // The whole text goes into the pipe before anyone reads, so it has to fit the pipe's buffer;
    // the tests feed a few bytes. Closing the write end afterwards is what lets the reader see the
    // end of input instead of waiting for more.
    void feedStdin(const std::string& text) override {
        int pipeFds[2];
        if (::pipe(pipeFds) != 0) std::abort();
        if (::write(pipeFds[1], text.data(), text.size()) != static_cast<ssize_t>(text.size()))
            std::abort();
        ::close(pipeFds[1]);
        ::dup2(pipeFds[0], 0);
        ::close(pipeFds[0]);
    }
    void feedKeys(const std::vector<std::uint16_t>& keys) override { p_.setScriptedKeys(keys); }

  private:
    // Writes `bytes` and then sets the length to `size`: equal to the bytes for the small disks,
    // far beyond them for the big one.
    static void write(const std::string& path, const std::vector<std::uint8_t>& bytes,
                      std::uint64_t size) {
        const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
        if (fd < 0 ||
            ::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()) ||
            ::ftruncate(fd, static_cast<off_t>(size)) != 0)
            std::abort();
        ::close(fd);
    }

    LinuxPlatform p_;
    std::string dir_;
    // -1 until a descriptor has been saved.
    int savedStdin_ = -1;
    int savedStdout_ = -1;
};

// Holds a function that makes a harness, not a harness, so each test starts with disks that no
// other test has written to.
struct PlatformKind {
    const char* name;
    std::function<std::unique_ptr<Harness>(bool japanese)> make;
};

class PlatformContract : public ::testing::TestWithParam<PlatformKind> {
  protected:
    // Tests start on a platform that is not Japanese; remake() is for those that need the other.
    void SetUp() override { h_ = GetParam().make(false); }
    Platform& p() { return h_->platform(); }
    // The new harness is built before the old one is destroyed, so for a moment both exist.
    // References taken from p() earlier are dead afterwards.
    void remake(bool japanese) { h_ = GetParam().make(japanese); }

    // The buffer's size is passed on as it is and need not match `count`, which is how the tests
    // offer buffers that are too small.
    std::uint8_t read(std::uint8_t drive, std::uint64_t lba, std::uint16_t count,
                      std::span<std::uint8_t> buffer) {
        return p().extendedRead(drive, encodeDiskAddressPacket({count, 0, 0, lba}), buffer);
    }
    std::uint8_t write(std::uint8_t drive, std::uint64_t lba, std::uint16_t count,
                       std::span<const std::uint8_t> buffer) {
        return p().extendedWrite(drive, encodeDiskAddressPacket({count, 0, 0, lba}), buffer);
    }

    std::unique_ptr<Harness> h_;
};

TEST_P(PlatformContract, EddResultNamesTheDriveAndRefusesShortBuffers) {
    std::array<std::uint8_t, 30> edd{};
    store_le16(edd, eddResult::bufferSize, 30);
    ASSERT_EQ(p().getDriveParametersExt(kDisk, edd), 0);
    EXPECT_EQ(load_le16(edd, eddResult::bufferSize), 30);
    EXPECT_EQ(load_le64(edd, eddResult::totalSectors), kSectors);
    EXPECT_EQ(load_le16(edd, eddResult::bytesPerSector), 512);
    EXPECT_EQ(load_le16(edd, eddResult::infoFlags), eddResult::kGeometryValid);
    EXPECT_EQ(load_le32(edd, eddResult::dptePointer), eddResult::kNoDpte);

    // Two ways to be too short: a size word of 24 in a buffer of 30 bytes, and below it a word of
    // 30 in a buffer of 20. A platform must look at both the word and the real size.
    std::array<std::uint8_t, 30> shortWord{};
    store_le16(shortWord, eddResult::bufferSize, 24);
    EXPECT_EQ(p().getDriveParametersExt(kDisk, shortWord), kBiosInvalidParameter);
    std::array<std::uint8_t, 20> shortBuffer{};
    store_le16(shortBuffer, eddResult::bufferSize, 30);
    EXPECT_EQ(p().getDriveParametersExt(kDisk, shortBuffer), kBiosInvalidParameter);
    EXPECT_EQ(p().getDriveParametersExt(kAbsent, edd), kBiosInvalidParameter);
}

TEST_P(PlatformContract, DriveParametersEncode256HeadsAnd1024Cylinders) {
    // 1023 is 3FFh: its low byte FFh goes to CH, its two upper bits make C0h in CL, and C0h | 63
    // is FFh.
    const DriveParametersAnswer big = p().getDriveParameters(kBig);
    EXPECT_EQ(big.status, 0);
    EXPECT_EQ(big.ch, 0xFF);  // highest cylinder 1023: low 8 bits
    EXPECT_EQ(big.cl, 0xFF);  // its bits 9-8, and 63 sectors per track
    EXPECT_EQ(big.dh, 0xFF);  // highest head 255
    EXPECT_EQ(p().getDriveParameters(kAbsent).status, kBiosInvalidParameter);
}

TEST_P(PlatformContract, ReadsAreBoundedByTheBufferAndTheDisk) {
    std::vector<std::uint8_t> buf(2 * 512, 0);
    ASSERT_EQ(read(kDisk, 5, 2, buf), 0);
    // Sectors 5 and 6 hold the bytes 6 and 7; offset 1023 is the last byte of the second one.
    EXPECT_EQ(buf[0], 6);
    EXPECT_EQ(buf[1023], 7);

    // In the wrapping case ~0 + 2 comes out as 1, which a check of the plain sum would take for a
    // place on the disk.
    struct Case {
        const char* what;
        std::uint8_t drive;
        std::uint64_t lba;
        std::uint16_t count;
        std::size_t bufferBytes;
        std::uint8_t status;
    } const cases[] = {
        {"the last sector", kDisk, kSectors - 1, 1, 512, 0},
        {"one past the end", kDisk, kSectors - 1, 2, 1024, kBiosSectorNotFound},
        {"an LBA past the end", kDisk, kSectors, 1, 512, kBiosSectorNotFound},
        {"an LBA whose sum with the count wraps", kDisk, ~0ull, 2, 1024, kBiosSectorNotFound},
        {"a buffer too small for the count", kDisk, 0, 2, 1023, kBiosInvalidParameter},
        {"no such drive", kAbsent, 0, 1, 512, kBiosInvalidParameter},
    };
    for (const Case& c : cases) {
        std::vector<std::uint8_t> b(c.bufferBytes);
        EXPECT_EQ(read(c.drive, c.lba, c.count, b), c.status) << c.what;
    }
}

TEST_P(PlatformContract, WritesLandAndAreRefusedOnAWriteProtectedDisk) {
    // C3h is 195, a value the pattern of 1 to 64 does not contain, so reading it back proves the
    // write.
    std::vector<std::uint8_t> sector(512, 0xC3);
    ASSERT_EQ(write(kDisk, 3, 1, sector), 0);
    std::vector<std::uint8_t> back(512);
    ASSERT_EQ(read(kDisk, 3, 1, back), 0);
    EXPECT_EQ(back, sector);

    EXPECT_EQ(write(kReadOnly, 3, 1, sector), kBiosWriteProtected);
    ASSERT_EQ(read(kReadOnly, 3, 1, back), 0);
    EXPECT_EQ(back, std::vector<std::uint8_t>(512, 4));  // unchanged
    EXPECT_EQ(write(kDisk, kSectors, 1, sector), kBiosSectorNotFound);
    // One sector of data for a count of two: refused instead of reading past the buffer.
    EXPECT_EQ(write(kDisk, 0, 2, sector), kBiosInvalidParameter);
    EXPECT_EQ(write(kAbsent, 0, 1, sector), kBiosInvalidParameter);
}

TEST_P(PlatformContract, LanguageAnswers) {
    for (const bool japanese : {false, true}) {
        remake(japanese);
        const DosvBiosAnswer bios = p().queryDosvBios();
        const DbcsTableAnswer dbcs = p().dbcsLeadByteTable();
        EXPECT_EQ(bios.carry, !japanese);
        EXPECT_TRUE(dbcs.known);
        // Code page 932's first lead-byte range, 81h to 9Fh; none on code page 437.
        EXPECT_EQ(dbcs.firstWord, japanese ? 0x9F81 : 0);
        // The other registers are compared only where the call is answered, that is with the carry
        // clear.
        if (japanese) {
            EXPECT_EQ(bios.ah, 0);
            EXPECT_EQ(bios.bl, 0);
        }
    }
}

TEST_P(PlatformContract, CommandTailAreaAsInTheProgramSegmentPrefix) {
    const std::span<const std::uint8_t, 128> area = p().commandTailArea();
    // The length 9 is in byte 0, the tail in bytes 1 to 9 and the closing 0Dh in byte 10, outside
    // the count.
    ASSERT_EQ(area[0], std::strlen(kTail));
    EXPECT_EQ(std::memcmp(area.data() + 1, kTail, std::strlen(kTail)), 0);
    EXPECT_EQ(area[1 + std::strlen(kTail)], 0x0D);
}

TEST_P(PlatformContract, PrintStringStopsAtTheDollarSign) {
    h_->captureStdout();
    const std::string text = "ab$cd";
    // The span covers all five characters, so it is the dollar sign and not the length that ends
    // the output.
    p().printString({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
    EXPECT_EQ(h_->takeStdout(), "ab");
}

TEST_P(PlatformContract, LinesAreCutToTheBufferAndInputEnds) {
    h_->feedStdin("abcdef\nxy\n");
    // Three bytes against a line of six: the cut is made by the buffer. The result counts the
    // bytes stored, so after "xy" the third byte is not looked at.
    std::array<std::uint8_t, 3> dest{};
    ASSERT_EQ(p().readLine(dest), 3);
    EXPECT_EQ(std::string(dest.begin(), dest.end()), "abc");  // the rest of the line is gone
    ASSERT_EQ(p().readLine(dest), 2);
    EXPECT_EQ(std::string(dest.begin(), dest.begin() + 2), "xy");
    EXPECT_EQ(p().readLine(dest), -1);  // end of input
}

TEST_P(PlatformContract, MemoryBlocksAreDistinctAndWhole) {
    // Sizes are in paragraphs of 16 bytes: 2000h of them are 128 KB, 0400h are 16 KB.
    const DosBlock a = p().allocateMemory(0x2000);
    const DosBlock b = p().allocateMemory(0x0400);
    ASSERT_NE(a.segment, 0);
    ASSERT_NE(b.segment, 0);
    EXPECT_NE(a.segment, b.segment);
    // Every byte of both blocks is the program's (the sanitizer build checks the bounds).
    std::memset(a.data, 1, 0x2000 * 16);
    std::memset(b.data, 2, 0x0400 * 16);
    // The last byte of the first block, read after the second was filled: overlapping blocks could
    // show a 2 here.
    EXPECT_EQ(a.data[0x2000 * 16 - 1], 1);
}

TEST_P(PlatformContract, TheScreenIsTheTextMemory) {
    p().setVideoMode(3);
    EXPECT_EQ(p().getVideoMode(), 3);
    const std::string text = "TORVASK";
    // The string starts two columns before the end of row 0: T falls in column 78, O in 79 and R
    // in cell 80, which is column 0 of row 1. A cell is two bytes, the character and then its
    // attribute.
    p().writeString(78, 0, 0x1E, {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
    const auto memory = p().textMemory();
    EXPECT_EQ(memory[78 * 2], 'T');
    EXPECT_EQ(memory[79 * 2 + 1], 0x1E);
    EXPECT_EQ(memory[80 * 2], 'R');  // wrapped onto row 1
    p().setCursor(5, 7);
    // Set to values other than those expected, so a getCursor that stores nothing fails.
    std::uint8_t col = 0, row = 0;
    p().getCursor(col, row);
    EXPECT_EQ(col, 5);
    EXPECT_EQ(row, 7);
}

TEST_P(PlatformContract, WriteHandlePassesEveryByte) {
    h_->captureStdout();
    const std::string text = "ab$cd\r\n";
    p().writeHandle(kStdoutHandle,
                    {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
    EXPECT_EQ(h_->takeStdout(), "ab$cd\r\n");  // no stop at '$', unlike printString
}

TEST_P(PlatformContract, KeysAreReadInOrder) {
    // The high byte is the scan code and the low byte the character: Enter, y and Esc.
    h_->feedKeys({0x1C0D, 0x1579, 0x011B});
    EXPECT_EQ(p().readKey(), 0x1C0D);
    EXPECT_EQ(p().readKey(), 0x1579);
    EXPECT_EQ(p().readKey(), 0x011B);
}

// The character and the attribute of one cell of the text memory.
std::uint8_t cellChar(Platform& p, int col, int row) {
    // 80 cells of two bytes to a row: column 0 of row 1 is at byte 160. Neither helper checks its
    // range.
    return p.textMemory()[static_cast<std::size_t>((row * 80 + col) * 2)];
}
std::uint8_t cellAttr(Platform& p, int col, int row) {
    return p.textMemory()[static_cast<std::size_t>((row * 80 + col) * 2 + 1)];
}

TEST_P(PlatformContract, SettingTheModeClearsTheScreenAndHomesTheCursor) {
    p().setVideoMode(3);
    const std::string text = "X";
    // Gives the second setVideoMode something to clear: a coloured character and a cursor away
    // from the corner.
    p().writeString(10, 10, 0x4F, {reinterpret_cast<const std::uint8_t*>(text.data()), 1});
    p().setCursor(10, 10);
    p().setVideoMode(3);
    for (int row = 0; row < 25; ++row) {
        for (int col = 0; col < 80; ++col) {
            // ASSERT stops at the first wrong cell; EXPECT could report up to 2000 of them.
            ASSERT_EQ(cellChar(p(), col, row), ' ') << col << "," << row;
            ASSERT_EQ(cellAttr(p(), col, row), 0x07) << col << "," << row;
        }
    }
    std::uint8_t col = 9, row = 9;
    p().getCursor(col, row);
    EXPECT_EQ(col, 0);
    EXPECT_EQ(row, 0);
}

// A host with nothing of its own to show (no notices here) leaves the program's screen alone
// when told that it is set up.
TEST_P(PlatformContract, AScreenSetUpWithNothingToShowChangesNothing) {
    p().setVideoMode(3);
    const std::string title = "TITLE";
    p().writeString(0, 0, 0x0F, {reinterpret_cast<const std::uint8_t*>(title.data()), 5});
    p().setCursor(0, 1);
    // A copy, since textMemory() gives a view of the live screen and would change along with it.
    const std::vector<std::uint8_t> before(p().textMemory().begin(), p().textMemory().end());
    p().screenSetUp();
    EXPECT_EQ(std::vector<std::uint8_t>(p().textMemory().begin(), p().textMemory().end()), before);
    std::uint8_t col = 9, row = 9;
    p().getCursor(col, row);
    EXPECT_EQ(col, 0);
    EXPECT_EQ(row, 1);
}

TEST_P(PlatformContract, ScrollUpMovesTheWindowAndBlanksWhatItLeaves) {
    p().setVideoMode(3);
    for (std::uint8_t row = 0; row < 25; ++row) {
        // Row 0 gets A and row 24 gets Y, so a letter tells which row it came from. Column 0 lies
        // inside the window scrolled below, column 40 just to the right of it.
        const std::uint8_t ch = static_cast<std::uint8_t>('A' + row);
        p().writeString(0, row, 0x1E, std::span<const std::uint8_t>(&ch, 1));
        p().writeString(40, row, 0x1E, std::span<const std::uint8_t>(&ch, 1));
    }
    // The arguments are lines, attribute, top, left, bottom, right. Row 5 receives H from row 7
    // and row 8 receives K from row 10; rows 9 and 10 have nothing to receive and turn blank with
    // attribute 70h.
    p().scrollUp(2, 0x70, 5, 0, 10, 39);  // rows 5-10, columns 0-39
    EXPECT_EQ(cellChar(p(), 0, 4), 'E');  // above the window: unchanged
    EXPECT_EQ(cellChar(p(), 0, 5), 'H');
    EXPECT_EQ(cellChar(p(), 0, 8), 'K');
    EXPECT_EQ(cellChar(p(), 0, 9), ' ');
    EXPECT_EQ(cellAttr(p(), 0, 10), 0x70);
    EXPECT_EQ(cellChar(p(), 0, 11), 'L');  // below the window: unchanged
    EXPECT_EQ(cellChar(p(), 40, 5), 'F');  // right of the window: unchanged
    p().scrollUp(0, 0x17, 0, 0, 24, 79);   // 0 lines: the whole window blank
    EXPECT_EQ(cellChar(p(), 40, 24), ' ');
    EXPECT_EQ(cellAttr(p(), 79, 24), 0x17);
}

TEST_P(PlatformContract, CharAttrCopiesAndCellsRoundTrip) {
    p().setVideoMode(3);
    p().setCursor(78, 3);
    // Four copies from column 78: columns 78 and 79 of row 3, then 0 and 1 of row 4. Column 2 must
    // stay blank.
    p().writeCharAttr('*', 0x2F, 4);  // wraps onto row 4
    EXPECT_EQ(cellChar(p(), 78, 3), '*');
    EXPECT_EQ(cellAttr(p(), 79, 3), 0x2F);
    EXPECT_EQ(cellChar(p(), 1, 4), '*');
    EXPECT_EQ(cellChar(p(), 2, 4), ' ');
    std::uint8_t col = 0, row = 0;
    p().getCursor(col, row);
    EXPECT_EQ(col, 78);  // the cursor stays
    EXPECT_EQ(row, 3);

    // Three cells as pairs of character and attribute; the second pair lands in column 21, which
    // the last check reads straight from the text memory.
    const std::array<std::uint8_t, 6> cells{'a', 0x1A, 'b', 0x2B, 'c', 0x3C};
    p().writeCells(20, 12, cells);
    std::array<std::uint8_t, 6> back{};
    p().readCells(20, 12, back);
    EXPECT_EQ(back, cells);
    EXPECT_EQ(cellAttr(p(), 21, 12), 0x2B);
}

// Each TEST_P above runs once per entry. The last function supplies the name shown for the
// platform, which must be unique and may hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    BothPlatforms, PlatformContract,
    ::testing::Values(PlatformKind{"TestPlatform",
                                   [](bool j) { return std::make_unique<TestPlatformHarness>(j); }},
                      PlatformKind{
                          "LinuxPlatform",
                          [](bool j) { return std::make_unique<LinuxPlatformHarness>(j); }}),
    [](const ::testing::TestParamInfo<PlatformKind>& kind) { return kind.param.name; });

}  // namespace
}  // namespace torvask
