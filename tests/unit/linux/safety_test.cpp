// The write's safety net on real image files: the backup of sectors 0 to 15 before a disk's
// first write (its bytes, mode and name, the log line, and no write without it), and the wait
// for another holder of the disk's flock.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "formats/edd.h"
#include "formats/image_headers.h"
#include "linux/base/signals.h"
#include "linux/disks/disk_set.h"
#include "linux/host/bios_disks.h"
#include "linux/safety/backup.h"
#include "linux/safety/guarded_write.h"
#include "temp_folder.h"

namespace torvask {
namespace {

namespace fs = std::filesystem;
constexpr std::size_t kSector = 512;

// The two middle fields stay 0, since the tests hand the data over as a separate buffer beside the
// packet.
DiskAddressPacket packet(std::uint16_t count, std::uint64_t lba) {
    return encodeDiskAddressPacket({count, 0, 0, lba});
}

// Each test gets its own temporary folder with the images in it and an empty folder for backups
// beside them. The log lines of the writer are gathered in log_, which a second thread may fill
// while the test reads it.
class SafetyTest : public ::testing::Test {
  protected:
    // The folder has to be there before the first write: a backup folder that is missing makes the
    // write fail, as one of the tests below shows.
    void SetUp() override { fs::create_directory(backups_); }

    // An image of `sectors` sectors, each byte telling sector and offset apart, after
    // `header` bytes of header.
    fs::path makeImage(const std::string& name, std::size_t sectors,
                       const std::vector<std::uint8_t>& header = {}) {
        std::vector<std::uint8_t> bytes = header;
        // The value is cut to a byte: sector 0 starts with 5, sector 1 with 13 + 5 = 18. The test
        // of the lock relies on that 5 as the sign of an untouched sector 0.
        for (std::size_t s = 0; s < sectors; ++s)
            for (std::size_t i = 0; i < kSector; ++i)
                bytes.push_back(static_cast<std::uint8_t>(s * 13 + i * 7 + 5));
        const fs::path path = dir_ / name;
        // The stream is a temporary, so it is flushed and closed at the end of this statement,
        // before a test opens the path. An older file of that name is truncated, which lets a loop
        // start each round from fresh contents.
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
        return path;
    }

    // A failed ASSERT here leaves only this helper; the calling test goes on. The log callback
    // keeps a pointer to the fixture, which is sound because the writers are locals of the tests
    // and die before it.
    void attach(DiskSet& disks, GuardedWrite& writer, const fs::path& image) {
        const Status attached = disks.attach({image.string()});
        ASSERT_TRUE(attached) << attached.error().line.raw();
        writer.setLog([this](const HostLine& line) {
            const std::lock_guard<std::mutex> lock(logMutex_);
            log_.push_back(line.raw());
        });
    }

    // The order of a directory listing is not fixed, so callers look only at the number of files
    // or at the single one there is.
    std::vector<fs::path> backupFiles() const {
        std::vector<fs::path> files;
        for (const auto& entry : fs::directory_iterator(backups_))
            files.push_back(entry.path());
        return files;
    }

    // Returns a copy taken under the mutex, so a test can walk through the lines while a writing
    // thread may still add one.
    std::vector<std::string> logLines() {
        const std::lock_guard<std::mutex> lock(logMutex_);
        return log_;
    }

    TempFolder dir_{"safety"};
    // Built from dir_, so it must stay declared after it: members are initialised in the order of
    // declaration.
    fs::path backups_ = dir_ / "backups";
    std::mutex logMutex_;
    std::vector<std::string> log_;
};

TEST_F(SafetyTest, TheFirstWriteOfEachDiskLeavesABackupOfSectors0To15AsTheyWere) {
    // An NHD image: the backup holds the disk's sectors, not the header in front of them.
    std::vector<std::uint8_t> header(nhd::kHeaderBytes);
    // 10 cylinders of 8 heads of 17 sectors make 1360 sectors, the size that makeImage is given
    // below, so header and data agree.
    encodeNhdHeader(header, {10, 8, 17, 512});
    for (const bool nhd : {false, true}) {
        SCOPED_TRACE(nhd ? "nhd" : "raw");
        // Both rounds run on one fixture. Without a fresh folder and an empty log, the second
        // round would count the file and the line of the first.
        fs::remove_all(backups_);
        fs::create_directory(backups_);
        log_.clear();
        const fs::path image = makeImage(nhd ? "disk.nhd" : "disk.img", 1360,
                                         nhd ? header : std::vector<std::uint8_t>{});
        const std::vector<std::uint8_t> before = fileBytes(image);
        // Where sector 0 lies in the file: behind the 512 header bytes of the NHD, or at the very
        // start of a raw image.
        const std::size_t at = nhd ? 512 : 0;
        DiskSet disks;
        GuardedWrite writer(disks);
        attach(disks, writer, image);
        writer.setBackupDir(backups_.string());

        const std::vector<std::uint8_t> one(kSector, 0xA5);
        // Sector 3 lies inside the area backed up, so a backup made after this write instead of
        // before it would hold A5h there and differ from the bytes in `before`.
        ASSERT_EQ(BiosExtendedWrite(disks, writer, 0x80, packet(1, 3), one), 0);
        ASSERT_EQ(BiosExtendedWrite(disks, writer, 0x80, packet(1, 0), one),
                  0);  // the second write: no new backup

        const std::vector<fs::path> files = backupFiles();
        ASSERT_EQ(files.size(), 1u);
        // 16 * 512 = 8192 bytes: file offsets 0 to 8191 of the raw image, 512 to 8703 of the NHD.
        EXPECT_EQ(fileBytes(files[0]),
                  std::vector<std::uint8_t>(before.begin() + static_cast<long>(at),
                                            before.begin() + static_cast<long>(at + 16 * kSector)));
        struct stat st {};
        ASSERT_EQ(::stat(files[0].c_str(), &st), 0);
        // The mask drops the file type and keeps the permission bits with setuid, setgid and
        // sticky, so the file must be open to its owner and to nobody else.
        EXPECT_EQ(st.st_mode & 07777, 0600u);
        const std::string name = files[0].filename().string();
        const std::string prefix = std::string("torvask-") + (nhd ? "disk.nhd-" : "disk.img-");
        // rfind with position 0 can match only at the start, which makes it a test for a prefix.
        EXPECT_EQ(name.rfind(prefix, 0), 0u) << name;
        // The time stamp takes 8 + 1 + 6 = 15 characters and the ending 4.
        EXPECT_EQ(name.size(), prefix.size() + 15 + 4) << name;  // YYYYMMDD-HHMMSS.bak
        const std::vector<std::string> lines = logLines();
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0],
                  "Backup of sectors 0 to 15 of " + image.string() + ": " + files[0].string());
        // And the writes went where they should.
        const std::vector<std::uint8_t> after = fileBytes(image);
        EXPECT_EQ(after[at + 3 * kSector], 0xA5);
        EXPECT_EQ(after[at], 0xA5);
        // Sector 1 lies between the two sectors written; a write that ran past its 512 bytes at
        // sector 0 would show here.
        EXPECT_EQ(after[at + kSector], before[at + kSector]);
    }
}

TEST_F(SafetyTest, WithoutABackupNothingIsWrittenAndTheWriteFails) {
    const fs::path image = makeImage("disk.img", 64);
    const std::vector<std::uint8_t> before = fileBytes(image);
    const std::vector<std::uint8_t> one(kSector, 0xA5);
    for (const fs::path& where : {dir_ / "missing", image}) {  // no folder; a file, not one
        SCOPED_TRACE(where.string());
        log_.clear();
        DiskSet disks;
        GuardedWrite writer(disks);
        attach(disks, writer, image);
        writer.setBackupDir(where.string());
        EXPECT_EQ(BiosExtendedWrite(disks, writer, 0x80, packet(1, 0), one), kBiosWriteFault);
        EXPECT_EQ(fileBytes(image), before);
        const std::vector<std::string> lines = logLines();
        ASSERT_EQ(lines.size(), 1u);
        // Only the start of the line is compared; what follows the folder's name is left open and
        // is printed if the check fails.
        EXPECT_EQ(
            lines[0].rfind(
                "No backup, nothing written: cannot use the backup folder " + where.string(), 0),
            0u)
            << lines[0];
    }
}

TEST_F(SafetyTest, NoBackupDirMeansNoBackupAndNoLine) {
    const fs::path image = makeImage("disk.img", 64);
    DiskSet disks;
    GuardedWrite writer(disks);
    attach(disks, writer, image);
    // No folder at all differs from a folder that cannot be used: here the write goes through
    // without a backup, there it is refused.
    writer.setBackupDir(std::nullopt);
    const std::vector<std::uint8_t> one(kSector, 0xA5);
    EXPECT_EQ(BiosExtendedWrite(disks, writer, 0x80, packet(1, 0), one), 0);
    EXPECT_TRUE(backupFiles().empty());
    EXPECT_TRUE(logLines().empty());
}

TEST_F(SafetyTest, ABackupNeverReplacesAnExistingFile) {
    std::tm when{};
    // std::tm counts years from 1900 and months from 0, so 11 is December.
    when.tm_year = 2026 - 1900;
    when.tm_mon = 11;
    when.tm_mday = 22;
    when.tm_hour = 4;
    when.tm_min = 50;
    when.tm_sec = 12;
    // Only the last part of the path enters the name. The first try has no number, the third adds
    // "-3" before the ending.
    EXPECT_EQ(BackupFileName("/dev/sdb", when, 1), "torvask-sdb-20261222-045012.bak");
    EXPECT_EQ(BackupFileName("pc98.img", when, 3), "torvask-pc98.img-20261222-045012-3.bak");

    // Backups made within one second take the next free number; each keeps its bytes.
    std::vector<std::string> paths;
    // Three calls in a row normally fall into one second and so collide on the name. Should the
    // clock tick between them, the names differ by their time and the checks still hold. Each
    // round fills its data with another byte, so a file that was overwritten cannot pass for its
    // own.
    for (int i = 0; i < 3; ++i) {
        const std::vector<std::uint8_t> data(kBackupBytes, static_cast<std::uint8_t>(i + 1));
        const Result<std::string> path = WriteBackupFile(backups_.string(), "/dev/sdb", data);
        ASSERT_TRUE(path) << path.error().line.raw();
        EXPECT_EQ(fileBytes(*path), data);
        for (const std::string& earlier : paths)
            EXPECT_NE(*path, earlier);
        paths.push_back(*path);
    }
}

TEST_F(SafetyTest, AWriteWaitsForAnotherHolderOfTheLockAndSaysSo) {
    const fs::path image = makeImage("disk.img", 64);
    DiskSet disks;
    GuardedWrite writer(disks);
    attach(disks, writer, image);
    // flock belongs to the open file description, not to the process, so a second open of the same
    // image stands in for another program even though the writer runs in this one.
    const int holder = ::open(image.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(::flock(holder, LOCK_EX), 0);

    // A BIOS status is an unsigned byte, so -1 can only mean that the write has not returned yet.
    std::atomic<int> status{-1};
    const std::vector<std::uint8_t> one(kSector, 0xA5);
    std::thread waiting(
        [&] { status = BiosExtendedWrite(disks, writer, 0x80, packet(1, 0), one); });
    // Waits for the log line, which shows that the writer has met the lock. The deadline turns a
    // writer that never logs into a failed check instead of an endless loop.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (logLines().empty() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // Time for a writer that logs the line but does not really wait to finish its write, which the
    // two checks below would then catch.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(status.load(), -1);  // still waiting
    // 5 is the first byte that makeImage gives sector 0. The lock is advisory, so this read gets
    // through while it is held.
    EXPECT_EQ(fileBytes(image)[0], 5);
    ::flock(holder, LOCK_UN);
    // The lock has to be released before the join, or the writer would wait for the lock and this
    // thread for the writer.
    waiting.join();
    ::close(holder);
    EXPECT_EQ(status.load(), 0);
    EXPECT_EQ(fileBytes(image)[0], 0xA5);
    const std::vector<std::string> lines = logLines();
    // A single line, however long the wait lasted.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "Another program holds a lock on " + image.string() + "; waiting for it.");
}

// A SIGTERM that comes while signals are held off (here: before a write, under an outer hold)
// waits for the write and its sync, and ends the process with 143 only once the hold ends.
TEST_F(SafetyTest, ATerminationSignalWaitsForTheWriteAndEndsTheProcessAfterIt) {
    const fs::path image = makeImage("disk.img", 64);
    const std::vector<std::uint8_t> one(kSector, 0xA5);
    // The block runs in a child process. A failed attach ends it with 1 and a signal that got lost
    // with 0, so neither can pass for 128 + SIGTERM. The text matched on standard error shows that
    // the write returned status 0 after the signal had been raised.
    EXPECT_EXIT(
        {
            InstallTerminationHandlers(nullptr);
            DiskSet disks;
            GuardedWrite writer(disks);
            if (!disks.attach({image.string()})) std::_Exit(1);
            {
                SignalsHeldOff held;
                ::raise(SIGTERM);
                const std::uint8_t status =
                    BiosExtendedWrite(disks, writer, 0x80, packet(1, 0), one);
                std::fprintf(stderr, "written %02X\n", status);
            }
            std::fprintf(stderr, "still running\n");
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(128 + SIGTERM), "written 00");
    // The child wrote to the same file, so the parent can look at the result: the first and the
    // last byte show that the sector was written to its end.
    EXPECT_EQ(fileBytes(image)[0], 0xA5);
    EXPECT_EQ(fileBytes(image)[kSector - 1], 0xA5);
}

}  // namespace
}  // namespace torvask

namespace torvask {
namespace {

// Another program at the disk between the program's reads and its write: the sectors of
// 0 to 15 that the program was given, or that the write replaces, must be as they were read,
// and the path must still name the disk that was read; else nothing is written (BBh).
TEST_F(SafetyTest, AWriteChecksTheSectorsItWasGivenAndTheDiskItRead) {
    // The reads cover sectors 0 to 3, so LBA 2 was given to the program, 12 was not but lies
    // within the first sixteen, and 40 lies past them. A null `line` means no log line when the
    // status is 0; with an error it means the message with the image's path, which is known only
    // at run time.
    struct Case {
        const char* what;
        std::size_t changedLba;  // another program writes here after the reads
        std::uint64_t writtenLba;
        bool replaceFile;  // another image renamed onto the path instead
        std::uint8_t status;
        const char* line;
    } const cases[] = {
        {"a sector that was read", 2, 0, false, kBiosUndefinedError,
         "The disk changed while TORVASK was waiting; nothing written."},
        {"the sector written, never read", 12, 12, false, kBiosUndefinedError,
         "The disk changed while TORVASK was waiting; nothing written."},
        {"a sector neither read nor written", 12, 0, false, 0, nullptr},
        {"a sector past the first sixteen", 40, 0, false, 0, nullptr},
        {"another image at the path", 0, 0, true, kBiosUndefinedError, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        log_.clear();
        const fs::path image = makeImage("disk.img", 64);
        DiskSet disks;
        GuardedWrite writer(disks);
        attach(disks, writer, image);
        std::vector<std::uint8_t> read(4 * kSector);
        ASSERT_EQ(BiosExtendedRead(disks, 0x80, packet(4, 0), read),
                  0);             // the scan: sectors 0 to 3
        disks.expireSnapshots();  // the program asks the user
        if (c.replaceFile) {
            // The second image has the same pattern as the first, so its contents give nothing
            // away: only the identity of the file behind the path differs.
            const fs::path other = makeImage("other.img", 64);
            fs::rename(other, image);
        } else {
            const int fd = ::open(image.c_str(), O_WRONLY);
            ASSERT_GE(fd, 0);
            // "elsewhere" is 9 bytes long and lands at the start of the sector; for LBA 2 that is
            // offset 1024.
            ASSERT_EQ(::pwrite(fd, "elsewhere", 9, static_cast<off_t>(c.changedLba * kSector)), 9);
            ::close(fd);
        }
        // Taken after the other program's change, so the comparison below shows only what the
        // writer itself did.
        const std::vector<std::uint8_t> before = fileBytes(image);
        const std::vector<std::uint8_t> one(kSector, 0xA5);
        // This test sets no backup folder, and a write that goes through is expected to log
        // nothing.
        EXPECT_EQ(BiosExtendedWrite(disks, writer, 0x80, packet(1, c.writtenLba), one), c.status);
        const std::vector<std::string> lines = logLines();
        if (c.status != 0) {
            EXPECT_EQ(fileBytes(image), before);  // nothing written
            ASSERT_EQ(lines.size(), 1u);
            const std::string expected =
                c.line != nullptr ? std::string(c.line)
                                  : "The disk " + image.string() +
                                        " is no longer the one that was read; nothing written.";
            EXPECT_EQ(lines[0], expected);
        } else {
            EXPECT_EQ(fileBytes(image)[c.writtenLba * kSector], 0xA5);
            EXPECT_TRUE(lines.empty());
        }
    }
}

}  // namespace
}  // namespace torvask
