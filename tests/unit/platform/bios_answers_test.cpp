/*
 * Checks the functions that turn plain numbers into BIOS and DOS answers: drive parameters in
 * registers, the EDD result buffer, the bounds of a transfer, the command tail and the language
 * answers. They are called directly, so no platform or disk is set up.
 */
#include "platform/bios_answers.h"

#include <gtest/gtest.h>

#include <array>

#include "formats/bytes.h"

namespace torvask {
namespace {

TEST(BiosAnswers, DriveParametersEncodeTheHighestCylinderAndHead) {
    // 615 cylinders make 614 the highest, 266h: CH takes 66h, and the upper bits, 2, go to the top
    // of CL, giving 80h | 17 = 91h.
    struct Case {
        std::uint32_t cylinders, heads, sectors;
        std::uint8_t ch, cl, dh;
    } const cases[] = {
        {1024, 256, 63, 0xFF, 0xFF, 0xFF},  // cylinder bits 9-8 in CL, head 255
        {615, 8, 17, 614 & 0xFF, ((614 >> 8) << 6) | 17, 7},
        {1, 1, 1, 0x00, 0x01, 0x00},
        {5000, 300, 63, 0xFF, 0xFF, 0xFF},  // beyond what the registers hold: the largest
    };
    for (const Case& c : cases) {
        const DriveParametersAnswer a = encodeDriveParameters(c.cylinders, c.heads, c.sectors);
        EXPECT_EQ(a.status, 0);
        EXPECT_EQ(a.ch, c.ch) << c.cylinders;
        EXPECT_EQ(a.cl, c.cl) << c.cylinders;
        EXPECT_EQ(a.dh, c.dh) << c.heads;
    }
}

TEST(BiosAnswers, EddResultRefusesAShortBufferAndFillsTheRest) {
    std::array<std::uint8_t, 30> short25{};
    // The array has room for 30 bytes; the size word alone, one below the accepted 26, causes the
    // refusal.
    store_le16(short25, 0, 25);
    EXPECT_EQ(fillEddResult(short25, {}), kBiosInvalidParameter);

    std::array<std::uint8_t, 30> edd1{};
    store_le16(edd1, 0, 26);  // an EDD 1.x caller: no DPTE pointer
    // A marker just past the 26 bytes the caller declared; it must survive the call.
    edd1[26] = 0x5A;
    ASSERT_EQ(fillEddResult(edd1, {1024, 16, 63, 123456789, 512}), 0);
    EXPECT_EQ(load_le16(edd1, eddResult::bufferSize), 26);
    EXPECT_EQ(edd1[26], 0x5A);

    std::array<std::uint8_t, 30> edd3{};
    store_le16(edd3, 0, 30);
    ASSERT_EQ(fillEddResult(edd3, {1024, 16, 63, 123456789, 512}), 0);
    EXPECT_EQ(load_le16(edd3, eddResult::bufferSize), 30);
    EXPECT_EQ(load_le16(edd3, eddResult::infoFlags), eddResult::kGeometryValid);
    EXPECT_EQ(load_le32(edd3, eddResult::heads), 16u);
    EXPECT_EQ(load_le64(edd3, eddResult::totalSectors), 123456789u);
    EXPECT_EQ(load_le16(edd3, eddResult::bytesPerSector), 512);
    EXPECT_EQ(load_le32(edd3, eddResult::dptePointer), eddResult::kNoDpte);
}

TEST(BiosAnswers, TransferCheckNeverWraps) {
    // A sum lba + count would wrap round 64 bits here and pass a naive check.
    EXPECT_EQ(checkTransfer({1, 0, 0, ~0ull}, 512, 100, 512), kBiosSectorNotFound);
    // After the packet come the sector size, the disk's sectors and the buffer's bytes. LBA 99 is
    // the last of 100.
    EXPECT_EQ(checkTransfer({2, 0, 0, 99}, 512, 100, 1024), kBiosSectorNotFound);
    EXPECT_EQ(checkTransfer({1, 0, 0, 99}, 512, 100, 512), 0);
    // No sectors asked for at the very end of the disk is accepted.
    EXPECT_EQ(checkTransfer({0, 0, 0, 100}, 512, 100, 0), 0);
    EXPECT_EQ(checkTransfer({2, 0, 0, 0}, 512, 100, 1023), kBiosInvalidParameter);
}

TEST(BiosAnswers, CommandTailAreaAsDosBuildsIt) {
    const auto area = makeCommandTailArea(" /stat");
    EXPECT_EQ(area[0], 6);
    EXPECT_EQ(area[1], ' ');
    EXPECT_EQ(area[6], 't');
    EXPECT_EQ(area[7], 0x0D);
    // The length byte, 126 characters and the closing 0Dh fill the 128 bytes.
    const auto full = makeCommandTailArea(std::string(200, 'x'));
    EXPECT_EQ(full[0], 126);
    EXPECT_EQ(full[127], 0x0D);
}

TEST(BiosAnswers, LanguageAnswers) {
    EXPECT_FALSE(dosvBiosAnswer(true).carry);
    EXPECT_EQ(dosvBiosAnswer(true).bl, 0);
    EXPECT_TRUE(dosvBiosAnswer(false).carry);
    // In memory the low byte comes first: 81h, then 9Fh.
    EXPECT_EQ(dbcsTableAnswer(true).firstWord, 0x9F81);
    EXPECT_EQ(dbcsTableAnswer(false).firstWord, 0);
}

}  // namespace
}  // namespace torvask
