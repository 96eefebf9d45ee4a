// The new file that is removed on failure or on an ending signal until it is kept: what the
// backup and the export leave behind when they fail half-way, or when the process is ended.
#include "linux/safety/unfinished_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "linux/base/signals.h"
#include "temp_folder.h"

namespace torvask {
namespace {

namespace fs = std::filesystem;

class UnfinishedFileTest : public ::testing::Test {
  protected:
    void SetUp() override {
        folderFd_ = ::open(dir_.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ASSERT_GE(folderFd_, 0);
    }
    void TearDown() override { ::close(folderFd_); }
    TempFolder dir_{"unfinished"};
    int folderFd_ = -1;
};

TEST_F(UnfinishedFileTest, RemovedUnlessKeptAndNeverOverAnExistingFile) {
    {
        UnfinishedFile file;
        const int fd = file.create(folderFd_, "dropped", 0600);
        ASSERT_GE(fd, 0);
        ::close(fd);
        EXPECT_TRUE(fs::exists(dir_ / "dropped"));
        // Only one at a time: the signal handler holds one name.
        UnfinishedFile second;
        EXPECT_EQ(second.create(folderFd_, "second", 0600), -1);
        EXPECT_EQ(errno, EBUSY);
        EXPECT_FALSE(fs::exists(dir_ / "second"));
    }  // a run that returns early: the file goes with it
    EXPECT_FALSE(fs::exists(dir_ / "dropped"));

    UnfinishedFile removed;
    ::close(removed.create(folderFd_, "removed", 0600));
    removed.remove();
    EXPECT_FALSE(fs::exists(dir_ / "removed"));

    {
        UnfinishedFile kept;
        ::close(kept.create(folderFd_, "kept", 0600));
        kept.keep();
    }
    EXPECT_TRUE(fs::exists(dir_ / "kept"));

    // A name that is taken is refused and the file under it stays as it was.
    std::ofstream(dir_ / "taken") << "theirs";
    {
        UnfinishedFile clash;
        EXPECT_EQ(clash.create(folderFd_, "taken", 0600), -1);
        EXPECT_EQ(errno, EEXIST);
    }
    std::string text;
    std::ifstream(dir_ / "taken") >> text;
    EXPECT_EQ(text, "theirs");
}

// An ending signal while the file is unfinished removes it; once kept, it stays.
TEST_F(UnfinishedFileTest, AnEndingSignalRemovesTheUnfinishedFileOnly) {
    for (const bool keep : {false, true}) {
        SCOPED_TRACE(keep ? "kept" : "unfinished");
        const std::string name = keep ? "kept" : "unfinished";
        EXPECT_EXIT(
            {
                InstallTerminationHandlers(nullptr);
                static UnfinishedFile file;  // as a run's, alive when the signal comes
                if (file.create(folderFd_, name, 0600) < 0) std::_Exit(1);
                if (keep) file.keep();
                ::raise(SIGTERM);
                std::_Exit(0);
            },
            ::testing::ExitedWithCode(128 + SIGTERM), "");
        EXPECT_EQ(fs::exists(dir_ / name), keep);
    }
}

}  // namespace
}  // namespace torvask
