// Every disk service that each run calls, made to fail at each point where the run calls it:
// the run ends as it should and the disk holds exactly what the run wrote before the failure
// (nothing, where the failure comes first; for the make run, never a new sector 0 without the
// new sectors 1 to 15).
#include <optional>
#include <string>
#include <vector>

#include "../runs/run_fixture.h"

namespace torvask {
namespace {

using keys::ascii;
const std::uint16_t Y = ascii('y');

enum class Pass { Convert, Restore, Make };
// What the disk's sectors 0 to 15 hold afterwards.
enum class After {
    Unchanged,     // as before the run
    Written,       // as the run leaves them without any failure
    TablesNotIpl,  // the make run's new sectors 1 to 15, the old sector 0
    // The conversion's sector 0 computed for a drive geometry of zero heads and sectors (its
    // 08h failed): both CHS addresses of each slot at the marker FEh FFh FFh, each type as
    // mapped from the PC-98 kind, not fitted to the CHS reach.
    WrittenWithoutChs,
};

struct FaultCase {
    Pass run;
    DiskService service;
    std::optional<std::uint64_t> lba;  // for transfers: one that includes this LBA
    int times;                         // 1: the first such call only; -1: every one
    std::uint8_t status;
    Outcome outcome;
    After after;
};

constexpr std::uint8_t kFault = 0xCC;  // write fault
constexpr std::uint8_t kProtected = 0x03;
constexpr std::uint8_t kNotReady = 0xAA;
constexpr std::uint8_t kBadSector = 0x10;
constexpr std::uint8_t kGeneral = 0x01;

const char* nameOf(Pass r) {
    switch (r) {
        case Pass::Convert:
            return "conversion";
        case Pass::Restore:
            return "restore";
        default:
            return "make";
    }
}

class FaultsTest : public RunsTest {
  protected:
    Image imageFor(Pass r) {
        switch (r) {
            case Pass::Convert:
                return twoPartitionPc98();
            case Pass::Restore:
                return combinedImage("2.70");
            default:
                // Two partitions on whole cylinders of 8 x 17 from LBA 2048 on.
                return mbrImage({{0x06, 2176, 13600}, {0x07, 15776, 27200}});
        }
    }
    // The keys of the run's way to its write, and one more for a box that waits after a
    // failure.
    std::vector<std::uint16_t> keysFor(Pass r) {
        switch (r) {
            case Pass::Convert:
                return {keys::Enter, Y, Y, Y, keys::Space};
            case Pass::Restore:
                return {keys::Enter, Y, Y, keys::Space};
            default:
                return {keys::Enter, keys::Enter, Y, Y, keys::Space};
        }
    }
    Outcome runOf(Pass r) {
        switch (r) {
            case Pass::Convert:
                return convert();
            case Pass::Restore:
                return run([] { return RestoreRun(DriveTable.count); });
            default:
                return make();
        }
    }
    void start(Pass r) {
        freshProcess();
        startUp(r == Pass::Restore ? RunRestore : (r == Pass::Make ? RunMake : 0), imageFor(r));
        p.pushInputLine("8");  // the conversion's numbers
        p.pushInputLine("17");
        keys(keysFor(r));
    }
    // The disk after the run without a failure.
    std::vector<std::uint8_t> written(Pass r) {
        start(r);
        const Outcome o = runOf(r);
        EXPECT_EQ(o, r == Pass::Restore ? exited(0) : returned(0)) << nameOf(r);
        return disk();
    }
};

TEST_F(FaultsTest, EachServiceFailingAtEachPointOfEachRun) {
    using S = DiskService;
    const std::vector<FaultCase> cases = {
        // The conversion: 48h and 08h of its geometry query (a failure leaves the scan's
        // values), 42h of sectors 1 to 4 and of sector 0, 43h of sector 0.
        {Pass::Convert, S::GetParametersExt, std::nullopt, 1, kNotReady, returned(0),
         After::Written},
        {Pass::Convert, S::GetParameters, std::nullopt, 1, kNotReady, returned(0),
         After::WrittenWithoutChs},
        {Pass::Convert, S::ExtendedRead, 1, 1, kBadSector, returned(kBadSector), After::Unchanged},
        {Pass::Convert, S::ExtendedRead, 4, 1, kGeneral, returned(kGeneral), After::Unchanged},
        {Pass::Convert, S::ExtendedRead, 0, 1, kBadSector, returned(kBadSector), After::Unchanged},
        {Pass::Convert, S::ExtendedWrite, 0, 1, kFault, exited(253), After::Unchanged},
        {Pass::Convert, S::ExtendedWrite, 0, 1, kProtected, exited(253), After::Unchanged},
        // Every call failing, the rescan after the write included.
        {Pass::Convert, S::GetParametersExt, std::nullopt, -1, kNotReady, returned(0),
         After::Written},
        {Pass::Convert, S::GetParameters, std::nullopt, -1, kNotReady, returned(0),
         After::WrittenWithoutChs},
        {Pass::Convert, S::ExtendedRead, 0, -1, kBadSector, returned(kBadSector), After::Unchanged},

        // The restore: its geometry query, 42h of sectors 1 to 4, 42h of sector 0 (whose bytes
        // it never uses), 43h of sector 0.
        {Pass::Restore, S::GetParametersExt, std::nullopt, 1, kNotReady, exited(0), After::Written},
        {Pass::Restore, S::GetParameters, std::nullopt, 1, kNotReady, exited(0), After::Written},
        {Pass::Restore, S::ExtendedRead, 1, 1, kBadSector, returned(kBadSector), After::Unchanged},
        {Pass::Restore, S::ExtendedRead, 4, 1, kGeneral, returned(kGeneral), After::Unchanged},
        {Pass::Restore, S::ExtendedRead, 0, 1, kBadSector, exited(0), After::Written},
        {Pass::Restore, S::ExtendedWrite, 0, 1, kFault, exited(253), After::Unchanged},
        {Pass::Restore, S::ExtendedWrite, 0, 1, kProtected, exited(253), After::Unchanged},
        {Pass::Restore, S::GetParametersExt, std::nullopt, -1, kNotReady, exited(0),
         After::Written},
        {Pass::Restore, S::GetParameters, std::nullopt, -1, kNotReady, exited(0), After::Written},
        {Pass::Restore, S::ExtendedWrite, 0, -1, kFault, exited(253), After::Unchanged},

        // The make run: its geometry query, then the opening of the drive (48h, 08h, 42h of
        // sectors 0 to 7), 43h of sectors 1 to 15, 43h of sector 0.
        {Pass::Make, S::GetParametersExt, std::nullopt, 1, kNotReady, returned(0), After::Written},
        {Pass::Make, S::GetParameters, std::nullopt, 1, kNotReady, returned(0), After::Written},
        {Pass::Make, S::GetParametersExt, std::nullopt, -1, kNotReady, returned(-3),
         After::Unchanged},
        {Pass::Make, S::GetParameters, std::nullopt, -1, kNotReady, returned(-3), After::Unchanged},
        {Pass::Make, S::ExtendedRead, 0, 1, kBadSector, returned(-3), After::Unchanged},
        {Pass::Make, S::ExtendedRead, 7, 1, kGeneral, returned(-3), After::Unchanged},
        {Pass::Make, S::ExtendedWrite, 1, 1, kFault, returned(kFault), After::Unchanged},
        {Pass::Make, S::ExtendedWrite, 8, 1, kProtected, returned(kProtected), After::Unchanged},
        {Pass::Make, S::ExtendedWrite, 15, 1, kGeneral, returned(kGeneral), After::Unchanged},
        {Pass::Make, S::ExtendedWrite, 0, 1, kFault, returned(kFault), After::TablesNotIpl},
        {Pass::Make, S::ExtendedWrite, std::nullopt, -1, kProtected, returned(kProtected),
         After::Unchanged},
    };

    const std::vector<std::uint8_t> writtenBy[] = {written(Pass::Convert), written(Pass::Restore),
                                                   written(Pass::Make)};
    for (const FaultCase& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << nameOf(c.run) << ": service " << std::hex << int(c.service) << "h"
                     << (c.lba ? " at LBA " + std::to_string(*c.lba) : std::string())
                     << (c.times == 1 ? ", once" : ", always") << ", status " << int(c.status)
                     << "h");
        start(c.run);
        p.failService(kDrive, c.service, c.status, c.lba, c.times);
        EXPECT_EQ(runOf(c.run), c.outcome);
        p.clearFailures();

        const std::vector<std::uint8_t>& full = writtenBy[static_cast<int>(c.run)];
        std::vector<std::uint8_t> expected = before_;
        if (c.after == After::Written) expected = full;
        if (c.after == After::WrittenWithoutChs) {
            expected = full;
            for (std::size_t slot = 0; slot < 2; ++slot) {
                const std::size_t at = 0x1BE + 16 * slot;
                for (std::size_t chs : {at + 1, at + 5}) {
                    expected[chs] = 0xFE;
                    expected[chs + 1] = 0xFF;
                    expected[chs + 2] = 0xFF;
                }
            }
            expected[0x1CE + 4] = 0x0E;  // kind 91h: 0Eh, not narrowed to 06h
        }
        if (c.after == After::TablesNotIpl)
            std::copy(full.begin() + 512, full.end(), expected.begin() + 512);
        EXPECT_EQ(disk(), expected);
        // The make run never leaves the new sector 0 without the new sectors 1 to 15.
        if (c.run == Pass::Make && disk() != before_ && disk() != full) {
            EXPECT_EQ(sector(0), std::vector<std::uint8_t>(before_.begin(), before_.begin() + 512));
        }
    }
    // The failure-free runs did write (else every Written above would prove nothing).
    start(Pass::Convert);
    EXPECT_NE(writtenBy[0], disk());
    start(Pass::Restore);
    EXPECT_NE(writtenBy[1], disk());
    start(Pass::Make);
    EXPECT_NE(writtenBy[2], disk());
}

}  // namespace
}  // namespace torvask
