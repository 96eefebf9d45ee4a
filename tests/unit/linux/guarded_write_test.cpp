// The guarded write's contract on image files: each step that refuses or fails comes back as
// the error of its step with its line, and nothing reaches the disk before the write step; the
// backup holds the disk as it was before the write; a plan may leave out the comparison with
// what was read, or ask for a read back; a large range goes in stretches, with its progress.
#include "linux/safety/guarded_write.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "linux/disks/disk_set.h"
#include "temp_folder.h"

namespace torvask {
namespace {

namespace fs = std::filesystem;
constexpr std::size_t kSector = 512;

// Another program writes `text` into the file at `at`.
void pokeFile(const fs::path& path, std::uint64_t at, const std::string& text) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::pwrite(fd, text.data(), text.size(), static_cast<off_t>(at)),
              static_cast<ssize_t>(text.size()));
    ::close(fd);
}

WritePlan planOf(std::uint64_t offset, const std::vector<std::uint8_t>& bytes) {
    WritePlan plan;
    plan.ranges.push_back(BytesAt(offset, bytes));
    return plan;
}

class GuardedWriteTest : public ::testing::Test {
  protected:
    // An image of `sectors` patterned sectors.
    void makeImage(std::size_t sectors = 64) {
        std::vector<std::uint8_t> bytes(sectors * kSector);
        for (std::size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = static_cast<std::uint8_t>(i / kSector * 13 + i * 7 + 5);
        fs::remove_all(image_);
        std::ofstream(image_, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
    }

    // The image attached as 80h with the write's lines and the backups it reports kept, and
    // sectors 0 to 3 read as the scan reads them, before the program asks its question.
    void attach(DiskSet& disks, GuardedWrite& writer) {
        const Status attached = disks.attach({image_.string()});
        ASSERT_TRUE(attached) << attached.error().line.raw();
        writer.setLog([this](const HostLine& line) { log_.push_back(line.raw()); });
        writer.setBackupHook([this](const std::string& path) { backupsMade_.push_back(path); });
        std::vector<std::uint8_t> scan(4 * kSector);
        ASSERT_TRUE(disks.read(0x80, 0, scan));
        disks.expireSnapshots();
    }

    TempFolder dir_{"guarded"};
    fs::path image_ = dir_ / "disk.img";
    std::vector<std::string> log_;
    std::vector<std::string> backupsMade_;
};

// Every refusal and failure before the write leaves the disk as it was and names its step
// and its line; the refusals (the disk not as read, no backup) are logged as well.
TEST_F(GuardedWriteTest, EachStepThatFailsIsItsErrorAndNothingIsWritten) {
    enum class Fault { ReadOnly, Folder, Replaced, Changed, NoBackup, Source, BadOffset };
    struct Case {
        const char* what;
        Fault fault;
        WriteStep step;
        bool logged;
        const char* line;  // nullptr: the line names the image
    } const cases[] = {
        {"a file without write bits", Fault::ReadOnly, WriteStep::ReadOnly, false, nullptr},
        {"a folder at the path now", Fault::Folder, WriteStep::Open, false, nullptr},
        {"another image renamed onto the path", Fault::Replaced, WriteStep::Identity, true,
         nullptr},
        {"a sector that was read changed", Fault::Changed, WriteStep::Changed, true,
         "The disk changed while TORVASK was waiting; nothing written."},
        {"no folder for the backup", Fault::NoBackup, WriteStep::Backup, true, nullptr},
        {"the source cannot give its bytes", Fault::Source, WriteStep::Source, false,
         "the source ends early"},
        {"an offset no file can reach", Fault::BadOffset, WriteStep::Write, false, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        log_.clear();
        backupsMade_.clear();
        makeImage();
        fs::permissions(image_, c.fault == Fault::ReadOnly
                                    ? fs::perms::owner_read
                                    : fs::perms::owner_read | fs::perms::owner_write);
        DiskSet disks;
        GuardedWrite writer(disks);
        attach(disks, writer);
        const std::vector<std::uint8_t> data(kSector, 0xA5);
        WritePlan plan = planOf(0, data);
        fs::path holder = image_;  // the file that was attached
        switch (c.fault) {
            case Fault::Folder:
                holder = dir_ / "moved.img";
                fs::rename(image_, holder);
                fs::create_directory(image_);
                break;
            case Fault::Replaced:
                holder = dir_ / "moved.img";
                fs::copy_file(image_, dir_ / "other.img");
                fs::rename(image_, holder);
                fs::rename(dir_ / "other.img", image_);
                break;
            case Fault::Changed:
                pokeFile(image_, 2 * kSector, "elsewhere");
                break;
            case Fault::NoBackup:
                writer.setBackupDir((dir_ / "missing").string());
                break;
            case Fault::Source:
                plan.ranges[0].source = [](std::uint64_t,
                                           std::size_t) -> Result<std::span<const std::uint8_t>> {
                    return HostLine("the source ends early");
                };
                break;
            case Fault::BadOffset:
                plan.ranges[0].offset = std::uint64_t{LLONG_MAX} - kSector / 2;
                break;
            case Fault::ReadOnly:
                break;
        }
        std::vector<WriteStage> stages;
        plan.reached = [&stages](WriteStage stage) { stages.push_back(stage); };
        const std::vector<std::uint8_t> before = fileBytes(holder);
        const Status written = writer.write(0x80, plan);
        ASSERT_FALSE(written);
        EXPECT_EQ(FailedStep(written.error()), c.step);
        EXPECT_EQ(LoggedByWrite(c.step), c.logged);
        const std::string line = written.error().line.raw();
        if (c.line != nullptr)
            EXPECT_EQ(line, c.line);
        else
            EXPECT_NE(line.find(c.fault == Fault::NoBackup ? (dir_ / "missing").string()
                                                           : image_.string()),
                      std::string::npos)
                << line;
        EXPECT_EQ(log_, c.logged ? std::vector<std::string>{line} : std::vector<std::string>{});
        EXPECT_EQ(written.error().byte, std::nullopt);  // only a read back that differs has one
        EXPECT_TRUE(backupsMade_.empty());
        // The writing stage is told only where the write began, and never its end.
        const bool began = c.step == WriteStep::Source || c.step == WriteStep::Write;
        EXPECT_EQ(stages,
                  began ? std::vector<WriteStage>{WriteStage::Writing} : std::vector<WriteStage>{});
        EXPECT_EQ(fileBytes(holder), before);
        fs::remove_all(image_);
        fs::remove_all(holder);
    }
}

// The backup is made under the lock before the write, of the disk as it is then, once per
// drive; its line comes first, and its path goes to the hook. The window then holds what was
// written.
TEST_F(GuardedWriteTest, TheBackupHoldsTheDiskAsItWasBeforeTheWrite) {
    makeImage();
    const std::vector<std::uint8_t> original = fileBytes(image_);
    DiskSet disks;
    GuardedWrite writer(disks);
    attach(disks, writer);
    fs::create_directory(dir_ / "backups");
    writer.setBackupDir((dir_ / "backups").string());
    pokeFile(image_, 9 * kSector, "unseen");  // neither given to the program nor written
    const std::vector<std::uint8_t> before = fileBytes(image_);

    const std::vector<std::uint8_t> data(8 * kSector, 0x5A);
    ASSERT_TRUE(writer.write(0x80, planOf(0, data)));
    ASSERT_TRUE(writer.write(0x80, planOf(kSector, std::vector<std::uint8_t>(kSector, 1))));

    std::vector<fs::path> backups;
    for (const auto& entry : fs::directory_iterator(dir_ / "backups"))
        backups.push_back(entry.path());
    ASSERT_EQ(backups.size(), 1u);
    EXPECT_EQ(fileBytes(backups[0]),
              std::vector<std::uint8_t>(before.begin(), before.begin() + 16 * kSector));
    EXPECT_NE(before, original);
    ASSERT_EQ(log_.size(), 1u);
    EXPECT_EQ(log_[0],
              "Backup of sectors 0 to 15 of " + image_.string() + ": " + backups[0].string());
    EXPECT_EQ(backupsMade_, std::vector<std::string>{backups[0].string()});
    // The second write found the window as the first left it. Another program's bytes in a
    // sector given to the program are still seen, and a new read takes them.
    pokeFile(image_, 0, "behind the window's back");
    const Status third = writer.write(0x80, planOf(2 * kSector, data));
    ASSERT_FALSE(third);
    EXPECT_EQ(FailedStep(third.error()), WriteStep::Changed);
    std::vector<std::uint8_t> window(2 * kSector);
    ASSERT_TRUE(disks.read(0x80, 0, window));
    EXPECT_EQ(window[0], 'b');
    EXPECT_EQ(window[kSector], 1);
}

// A plan without the comparison writes over sectors that changed since they were read; one
// with it refuses. A read back finds what was written, or says where it differs.
TEST_F(GuardedWriteTest, PlansWithoutTheComparisonAndWithAReadBack) {
    for (const bool compare : {true, false}) {
        SCOPED_TRACE(compare ? "compared" : "not compared");
        makeImage();
        DiskSet disks;
        GuardedWrite writer(disks);
        attach(disks, writer);
        pokeFile(image_, 1 * kSector, "changed");
        const std::vector<std::uint8_t> data(kSector, 0xA5);
        WritePlan plan = planOf(kSector, data);
        plan.compareWithRead = compare;
        plan.verify = true;
        const Status written = writer.write(0x80, plan);
        EXPECT_EQ(written.ok(), !compare);
        EXPECT_EQ(fileBytes(image_)[kSector], compare ? 'c' : 0xA5);
    }

    // A source that hands out other bytes when asked again stands for a disk that does not
    // keep what it was given.
    makeImage();
    DiskSet disks;
    GuardedWrite writer(disks);
    attach(disks, writer);
    std::vector<std::uint8_t> first(2 * kSector, 0x11);
    std::vector<std::uint8_t> second = first;
    second[kSector + 7] = 0x22;
    int calls = 0;
    WritePlan plan;
    plan.verify = true;
    plan.ranges.push_back(
        {4 * kSector, first.size(),
         [&](std::uint64_t at, std::size_t most) -> Result<std::span<const std::uint8_t>> {
             const std::vector<std::uint8_t>& bytes = calls++ == 0 ? first : second;
             return std::span<const std::uint8_t>(bytes).subspan(static_cast<std::size_t>(at),
                                                                 most);
         }});
    const Status written = writer.write(0x80, plan);
    ASSERT_FALSE(written);
    EXPECT_EQ(FailedStep(written.error()), WriteStep::Verify);
    EXPECT_EQ(written.error().line.raw(), "The disk " + image_.string() +
                                              " does not hold what was written, from byte "
                                              "2567 on.");
    EXPECT_EQ(written.error().byte, std::optional<std::uint64_t>{2567});
    EXPECT_EQ(fileBytes(image_)[4 * kSector], 0x11);  // the write itself went through
}

// A range larger than a stretch goes to the disk in stretches from its source, each followed
// by the progress, and is read back whole.
TEST_F(GuardedWriteTest, ALargeRangeGoesInStretchesWithItsProgress) {
    constexpr std::size_t kBytes = (std::size_t{5} << 20) / 2;  // 2.5 MiB
    makeImage(kBytes / kSector + 16);
    DiskSet disks;
    GuardedWrite writer(disks);
    attach(disks, writer);
    std::vector<std::uint8_t> stretch;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> progress;
    WritePlan plan;
    plan.compareWithRead = false;
    plan.verify = true;
    plan.ranges.push_back(
        {16 * kSector, kBytes,
         [&](std::uint64_t at, std::size_t most) -> Result<std::span<const std::uint8_t>> {
             stretch.assign(most, 0);
             for (std::size_t i = 0; i < most; ++i)
                 stretch[i] = static_cast<std::uint8_t>((at + i) / 4099);
             return std::span<const std::uint8_t>(stretch);
         }});
    plan.progress = [&](std::uint64_t done, std::uint64_t total) {
        progress.emplace_back(done, total);
    };
    std::vector<WriteStage> stages;
    plan.reached = [&stages](WriteStage stage) { stages.push_back(stage); };
    ASSERT_TRUE(writer.write(0x80, plan));
    EXPECT_EQ(stages, (std::vector<WriteStage>{WriteStage::Writing, WriteStage::Written}));
    const std::vector<std::pair<std::uint64_t, std::uint64_t>> expected = {
        {1u << 20, kBytes}, {2u << 20, kBytes}, {kBytes, kBytes}};
    EXPECT_EQ(progress, expected);
    const std::vector<std::uint8_t> after = fileBytes(image_);
    for (std::size_t i = 0; i < kBytes; i += 4099)
        ASSERT_EQ(after[16 * kSector + i], static_cast<std::uint8_t>(i / 4099)) << i;
    EXPECT_EQ(after[16 * kSector - 1],
              static_cast<std::uint8_t>((16 * kSector - 1) * 7 + 15 * 13 + 5));
}

}  // namespace
}  // namespace torvask
