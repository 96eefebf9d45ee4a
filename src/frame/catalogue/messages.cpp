// The message catalogue: one table holds every slot with its group, its English text (ASCII)
// and its Japanese text. This file is compiled with the execution character set CP932, so the
// Japanese literals below, written in UTF-8, are stored as the Shift-JIS bytes that the program
// prints; their lengths are those of code page 932.
#include "frame/catalogue/messages.h"

#include <cstddef>

#include "platform/platform.h"

namespace torvask {
namespace {

struct CatalogueEntry {
    MessageSlot* slot;
    SlotGroup group;
    const char* english;
    const char* japanese;  // nullptr: the English text serves on every console
};

// clang-format off
constexpr CatalogueEntry kCatalogue[] = {
    {&MsgTitleConvert, SlotGroup::Title, "Convert NEC PC-98 disk format to IBM-PC MBR format.         [ TORVASK ] 1.30", "パーティション管理方式をNEC PC98形式からMBR形式に変更します.   [ TORVASK 1.30 ]"},
    {&MsgTitleRestore, SlotGroup::Title, "Restore NEC PC-98 disk from PC/AT & 98 combined format.    ", "PC-98 / MBR両用形式ディスクドライブをPC-98用に復元します.   "},
    {&MsgTitleMake, SlotGroup::Title, "Make NEC PC-98 partition table from PC/AT format.          ", "MBRパーティションをNEC PC-98形式に変更します（制約あり）.   "},
    {&MsgGenerateIpl, SlotGroup::Title, "Generate NEC PC-98 IPL code to MBR & NEC98 formatted disk. ", "NEC PC-98 & MBR両用形式のディスクドライブにPC-98用のMBRを書き込みます."},
    {&MsgTargetDrive, SlotGroup::Common, " Target Drive[%2.2X]", "対象ディスクドライブ[%2.2X]"},
    {&MsgSelectDrive, SlotGroup::DeviceList, "Select DISK DRIVE with \x18\x19 arrow keys", "対象ディスクドライブを↑↓キーで選択してください"},
    {&MsgTargetDiskDrive, SlotGroup::DeviceList, "Target Disk Drive", "対象ディスクドライブ"},
    {&MsgSure, SlotGroup::Common, " Sure? (y/n)", "よろしいですか？(y/n)"},
    {&MsgHitAnyKey, SlotGroup::Common, " Hit any key to continue.", "どれかのキーを押してください"},
    {&MsgNone, SlotGroup::Common, " (none) ", " (なし) "},
    {&MsgCompleted, SlotGroup::Common, "Completed.", "完了しました."},
    {&MsgModifyingDisk, SlotGroup::Common, " Modifying disk data.", "ディスクに書き込みます．"},
    {&MsgNoDrives, SlotGroup::Common, " No available disk drives.", "ディスクドライブが存在しないようです."},
    {&MsgNoMemory, SlotGroup::Common, "Not enough memory.", "メモリ割り当てができませんでした."},
    {&MsgCanceledByKey, SlotGroup::Common, "Canceled by [ESC] or [N] key.", "[ESC]または[N]が押されたので中止します."},
    {&MsgSectorNot512, SlotGroup::Common, " Sector length is not 512 bytes.", "セクタ長が512バイトでありません."},
    {&MsgDiskReadError, SlotGroup::Common, " Disk read error (MBR).", "ディスクドライブ MBR読み込みエラー."},
    {&MsgDiskWriteError, SlotGroup::Common, " Disk write error (MBR).", "ディスクドライブI/Oエラー."},
    {&MsgNoPartitions, SlotGroup::Common, " No partitions exist in this disk drive.", "このディスクドライブには領域が１つもありません."},
    {&MsgOtherSystem, SlotGroup::Common, "Other computer system", "他のシステム"},
    {&MsgUnformatted, SlotGroup::Listing, "    Unformatted", "    未フォーマット"},
    {&MsgCanceled, SlotGroup::Exit, "Canceled.", "中止します．"},
    {&MsgDeviceError, SlotGroup::Exit, "Aborted: Device Error.", "中止：デバイスエラー."},
    {&MsgUnexpectedCode, SlotGroup::Exit, "Unexpected error code.", nullptr},
    {&MsgConvertHeading, SlotGroup::Run, " Convert disk administration format from NEC98 to MBR.", "このディスクドライブをNEC PC-98形式からMBR形式に変更します."},
    {&MsgRestoreHeading, SlotGroup::Run, " Convert disk administration format from to MBR to NEC98 .", "このディスクドライブをMBR形式からNEC PC-98形式に復元します."},
    {&MsgMakeHeading, SlotGroup::Run, " Make NEC PC-98 formatted partition table from PC/AT MBR.", "このディスクドライブのMBRからNEC PC-98形式パーティションテーブルを作成します."},
    {&MsgTrueNec98, SlotGroup::Run, "This disk drive is true NEC98 format (No MBR). Unable to restore.", "既に完全なNEC98形式フォーマットです(非MBR). 復元の必要はありません."},
    {&MsgNotNec98, SlotGroup::Run, " This disk drive is NOT NEC98 formatted.", "このディスクドライブのフォーマットはNEC98形式ではありません."},
    {&MsgBiosParamsFound, SlotGroup::Run, "Auto recgonization of PC98 BIOS head:Sector = [%ld]:[%ld]\n", "PC-98でのBIOSパラメータを自動認識しました. BIOS head:Sector = [%ld]:[%ld]\n"},
    {&MsgBiosParamsUnknown, SlotGroup::Run, "PC-98 BIOS head/Sector cannot be recognized.\r\n", "PC-98で使用していた時のBIOSパラメータが不明です。数値を入力してください.\r\n"},
    {&MsgIplRestore, SlotGroup::Run, "NEC PC-98 MBR will be restored at sector 0.", "NEC PC-98用 MBRを復元します."},
    {&MsgEnterHeads, SlotGroup::Run, "Please enter BIOS head number   ==>", "BIOSヘッド数は==>"},
    {&MsgEnterSectors, SlotGroup::Run, "Please enter BIOS sector number ==>", "BIOSセクタ数は==>"},
    {&MsgWriteConfirm, SlotGroup::Run, "Wish to WRITE to Disk ?", "パーティションテーブルを作成しディスクに書き込みます."},
    {&MsgOptionR, SlotGroup::Run, "Option /R is specified.", "オプション /R が指定されています. "},
    {&MsgOptionM, SlotGroup::Run, "Option /M is specified.", "オプション /M が指定されています. "},
    {&MsgNoPc98Table, SlotGroup::Run, "NEC PC-98 partition table was not found at sector 1.", "NEC PC-98 パーティションテーブルが見つかりません. "},
    {&MsgPc98TableMaybe, SlotGroup::Run, "NEC PC-98 partition table may be exist at sector 1.", "NEC PC-98 パーティションテーブルかもしれないデータがあります."},
    {&MsgBootMenuFound, SlotGroup::Run, "'NEC HDD boot menu' %4s was found at sector 2.", "NEC固定ディスク起動メニュー%4sが見つかりました."},
    {&MsgBootMenuMissing, SlotGroup::Run, "'NEC HDD boot menu' was not found at sector 2.", "NEC固定ディスク起動メニューがありません."},
    {&MsgMbrTableDeleted, SlotGroup::Run, "PC/AT MBR partition tabel will be deleted.", "PC/AT側パーティションテーブルを消去します."},
    {&MsgNoPc98Partitions, SlotGroup::Run, "PC-98 partitions are not found.", "PC-98パーティションは一つもありません."},
    {&MsgPc98TableExists, SlotGroup::Run, "This disk drive has already PC-98 partition table.", "既にPC-98パーティションテーブルがあります."},
    {&MsgBiosHeadSector, SlotGroup::Run, " PC98 BIOS head:Sector = %ld:%ld ", " PC98 BIOS ヘッド数：セクタ数= %ld：%ld "},
    {&MsgPc98Detected, SlotGroup::Run, "Detected %d PC-98 partition(s).", "%d 個のパーティションを検出しました．"},
    {&MsgConvertToPc98, SlotGroup::Run, "The partition table will be converted to PC-98 system", "パーティションテーブルをPC-98形式に変換します."},
    {&MsgGeometryChosen, SlotGroup::Run, "PC-98 BIOS HEAD=%u  SECTOR=%u", "PC-98 BIOS ヘッド数=%u  セクタ数=%u"},
    {&MsgSelectBiosParams, SlotGroup::Run, "Select PC-98 BIOS parameter", "PC-98のBIOSパラメータを選択"},
    {&MsgPartitionInTableArea, SlotGroup::Run, "A partition lies in sectors 1 to 15, where the PC-98 table goes.", "パーティションがセクタ1～15と重なるため書き込めません."},
    {&MsgNoMbrTable, SlotGroup::Run, "Sector 0 holds no MBR partition table.", "セクタ0にMBRパーティションテーブルがありません."},
    {&MsgGptInTableArea, SlotGroup::Run, "This disk has a GPT partition table, which the PC-98 table would overwrite.", "GPTパーティションテーブルがあるため書き込めません."},
};
// clang-format on

constexpr std::size_t kCatalogueSize = sizeof kCatalogue / sizeof kCatalogue[0];

// The title texts live in writable storage, English and Japanese alike: the start-up copies a
// mode title over the first 60 bytes of the main title. Each copy is padded with zeros to a
// fixed size, so that a 60-byte copy from any title stays inside its storage.
constexpr std::size_t kTitleSlots = 4;
constexpr std::size_t kTitleStoreSize = 96;

constexpr std::size_t TextLength(const char* text) {
    std::size_t n = 0;
    while (text[n] != 0)
        ++n;
    return n;
}

constexpr bool TitlesComeFirstAndFit() {
    for (std::size_t i = 0; i < kCatalogueSize; ++i) {
        const bool title = kCatalogue[i].group == SlotGroup::Title;
        if (title != (i < kTitleSlots)) return false;
        if (title && (kCatalogue[i].japanese == nullptr ||
                      TextLength(kCatalogue[i].english) >= kTitleStoreSize ||
                      TextLength(kCatalogue[i].japanese) >= kTitleStoreSize))
            return false;
    }
    return true;
}
static_assert(TitlesComeFirstAndFit(), "the title rows open the table and fit their storage");

struct TitleStore {
    char text[kTitleSlots][2][kTitleStoreSize];  // [slot][0 English, 1 Japanese]
};

constexpr TitleStore BuildTitleStore() {
    TitleStore store{};
    for (std::size_t i = 0; i < kTitleSlots; ++i) {
        const char* texts[2] = {kCatalogue[i].english, kCatalogue[i].japanese};
        for (std::size_t lang = 0; lang < 2; ++lang)
            for (std::size_t k = 0; texts[lang][k] != 0; ++k)
                store.text[i][lang][k] = texts[lang][k];
    }
    return store;
}

TitleStore titleStore = BuildTitleStore();

constexpr std::size_t IndexOf(const MessageSlot* slot) {
    for (std::size_t i = 0; i < kCatalogueSize; ++i)
        if (kCatalogue[i].slot == slot) return i;
    return kCatalogueSize;
}

// The text that row `i` shows in one language (nullptr: none in Japanese).
const char* TextOf(std::size_t i, bool japanese) {
    if (i < kTitleSlots) return titleStore.text[i][japanese ? 1 : 0];
    return japanese ? kCatalogue[i].japanese : kCatalogue[i].english;
}

// A slot's value at process start: its English text.
constexpr MessageSlot InitialText(const MessageSlot* slot) {
    const std::size_t i = IndexOf(slot);
    if (i < kTitleSlots) return titleStore.text[i][0];
    return kCatalogue[i].english;
}

}  // namespace

constinit MessageSlot MsgTitleConvert = InitialText(&MsgTitleConvert);
constinit MessageSlot MsgTitleRestore = InitialText(&MsgTitleRestore);
constinit MessageSlot MsgTitleMake = InitialText(&MsgTitleMake);
constinit MessageSlot MsgGenerateIpl = InitialText(&MsgGenerateIpl);
constinit MessageSlot MsgTargetDrive = InitialText(&MsgTargetDrive);
constinit MessageSlot MsgSelectDrive = InitialText(&MsgSelectDrive);
constinit MessageSlot MsgTargetDiskDrive = InitialText(&MsgTargetDiskDrive);
constinit MessageSlot MsgSure = InitialText(&MsgSure);
constinit MessageSlot MsgHitAnyKey = InitialText(&MsgHitAnyKey);
constinit MessageSlot MsgNone = InitialText(&MsgNone);
constinit MessageSlot MsgCompleted = InitialText(&MsgCompleted);
constinit MessageSlot MsgModifyingDisk = InitialText(&MsgModifyingDisk);
constinit MessageSlot MsgNoDrives = InitialText(&MsgNoDrives);
constinit MessageSlot MsgNoMemory = InitialText(&MsgNoMemory);
constinit MessageSlot MsgCanceledByKey = InitialText(&MsgCanceledByKey);
constinit MessageSlot MsgSectorNot512 = InitialText(&MsgSectorNot512);
constinit MessageSlot MsgDiskReadError = InitialText(&MsgDiskReadError);
constinit MessageSlot MsgDiskWriteError = InitialText(&MsgDiskWriteError);
constinit MessageSlot MsgNoPartitions = InitialText(&MsgNoPartitions);
constinit MessageSlot MsgOtherSystem = InitialText(&MsgOtherSystem);
constinit MessageSlot MsgUnformatted = InitialText(&MsgUnformatted);
constinit MessageSlot MsgCanceled = InitialText(&MsgCanceled);
constinit MessageSlot MsgDeviceError = InitialText(&MsgDeviceError);
constinit MessageSlot MsgUnexpectedCode = InitialText(&MsgUnexpectedCode);
constinit MessageSlot MsgConvertHeading = InitialText(&MsgConvertHeading);
constinit MessageSlot MsgRestoreHeading = InitialText(&MsgRestoreHeading);
constinit MessageSlot MsgMakeHeading = InitialText(&MsgMakeHeading);
constinit MessageSlot MsgTrueNec98 = InitialText(&MsgTrueNec98);
constinit MessageSlot MsgNotNec98 = InitialText(&MsgNotNec98);
constinit MessageSlot MsgBiosParamsFound = InitialText(&MsgBiosParamsFound);
constinit MessageSlot MsgBiosParamsUnknown = InitialText(&MsgBiosParamsUnknown);
constinit MessageSlot MsgIplRestore = InitialText(&MsgIplRestore);
constinit MessageSlot MsgEnterHeads = InitialText(&MsgEnterHeads);
constinit MessageSlot MsgEnterSectors = InitialText(&MsgEnterSectors);
constinit MessageSlot MsgWriteConfirm = InitialText(&MsgWriteConfirm);
constinit MessageSlot MsgOptionR = InitialText(&MsgOptionR);
constinit MessageSlot MsgOptionM = InitialText(&MsgOptionM);
constinit MessageSlot MsgNoPc98Table = InitialText(&MsgNoPc98Table);
constinit MessageSlot MsgPc98TableMaybe = InitialText(&MsgPc98TableMaybe);
constinit MessageSlot MsgBootMenuFound = InitialText(&MsgBootMenuFound);
constinit MessageSlot MsgBootMenuMissing = InitialText(&MsgBootMenuMissing);
constinit MessageSlot MsgMbrTableDeleted = InitialText(&MsgMbrTableDeleted);
constinit MessageSlot MsgNoPc98Partitions = InitialText(&MsgNoPc98Partitions);
constinit MessageSlot MsgPc98TableExists = InitialText(&MsgPc98TableExists);
constinit MessageSlot MsgBiosHeadSector = InitialText(&MsgBiosHeadSector);
constinit MessageSlot MsgPc98Detected = InitialText(&MsgPc98Detected);
constinit MessageSlot MsgConvertToPc98 = InitialText(&MsgConvertToPc98);
constinit MessageSlot MsgGeometryChosen = InitialText(&MsgGeometryChosen);
constinit MessageSlot MsgSelectBiosParams = InitialText(&MsgSelectBiosParams);
constinit MessageSlot MsgPartitionInTableArea = InitialText(&MsgPartitionInTableArea);
constinit MessageSlot MsgNoMbrTable = InitialText(&MsgNoMbrTable);
constinit MessageSlot MsgGptInTableArea = InitialText(&MsgGptInTableArea);

bool IsJapaneseConsole() {
    // BL 0 is the DOS/V BIOS's double-byte mode; 1 its English mode.
    const DosvBiosAnswer bios = platform().queryDosvBios();
    if (bios.carry || bios.ah != 0 || bios.bl != 0) return false;
    // A DOS that does not know the lead-byte call leaves DS:SI at the non-zero value that was
    // passed in, which reads as a table with a range in it.
    const DbcsTableAnswer table = platform().dbcsLeadByteTable();
    if (!table.known) return true;
    return table.firstWord != 0;
}

void SelectJapaneseGroup(SlotGroup group) {
    if (!IsJapaneseConsole()) return;
    for (std::size_t i = 0; i < kCatalogueSize; ++i) {
        if (kCatalogue[i].group != group || kCatalogue[i].japanese == nullptr) continue;
        *kCatalogue[i].slot = TextOf(i, true);
    }
}

void SelectJapaneseCommon() {
    SelectJapaneseGroup(SlotGroup::Common);
}

void SelectJapaneseRun() {
    SelectJapaneseCommon();
    SelectJapaneseGroup(SlotGroup::Run);
}

char* CurrentTitleText() {
    char* japanese = titleStore.text[IndexOf(&MsgTitleConvert)][1];
    return MsgTitleConvert == japanese ? japanese : titleStore.text[IndexOf(&MsgTitleConvert)][0];
}

const char* JapaneseTextOf(const MessageSlot& slot) {
    const std::size_t i = IndexOf(&slot);
    return i < kCatalogueSize ? TextOf(i, true) : nullptr;
}

const char* EnglishTextOf(const MessageSlot& slot) {
    const std::size_t i = IndexOf(&slot);
    return i < kCatalogueSize ? TextOf(i, false) : nullptr;
}

void resetMessageState() {
    titleStore = BuildTitleStore();
    for (std::size_t i = 0; i < kCatalogueSize; ++i)
        *kCatalogue[i].slot = TextOf(i, false);
}

}  // namespace torvask
