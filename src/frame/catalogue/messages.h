// The bilingual message catalogue and the language test. A message slot holds the address of
// its current text: English at start, switched to the Japanese (Shift-JIS) text by the setters
// below when the console is Japanese, never back.
#pragma once

#include <cstddef>
#include <cstdint>

namespace torvask {

using MessageSlot = const char*;

// Who switches a slot to Japanese, and when.
enum class SlotGroup : std::uint8_t { Title, Common, Run, Exit, DeviceList, Listing };

// title
extern MessageSlot MsgTitleConvert;
extern MessageSlot MsgTitleRestore;
extern MessageSlot MsgTitleMake;
extern MessageSlot MsgGenerateIpl;
// common
extern MessageSlot MsgTargetDrive;
extern MessageSlot MsgSure;
extern MessageSlot MsgHitAnyKey;
extern MessageSlot MsgNone;
extern MessageSlot MsgCompleted;
extern MessageSlot MsgModifyingDisk;
extern MessageSlot MsgNoDrives;
extern MessageSlot MsgNoMemory;
extern MessageSlot MsgCanceledByKey;
extern MessageSlot MsgSectorNot512;
extern MessageSlot MsgDiskReadError;
extern MessageSlot MsgDiskWriteError;
extern MessageSlot MsgNoPartitions;
extern MessageSlot MsgOtherSystem;
// device list
extern MessageSlot MsgSelectDrive;
extern MessageSlot MsgTargetDiskDrive;
// listing
extern MessageSlot MsgUnformatted;
// exit
extern MessageSlot MsgCanceled;
extern MessageSlot MsgDeviceError;
extern MessageSlot MsgUnexpectedCode;
// run
extern MessageSlot MsgConvertHeading;
extern MessageSlot MsgRestoreHeading;
extern MessageSlot MsgMakeHeading;
extern MessageSlot MsgTrueNec98;
extern MessageSlot MsgNotNec98;
extern MessageSlot MsgBiosParamsFound;
extern MessageSlot MsgBiosParamsUnknown;
extern MessageSlot MsgIplRestore;
extern MessageSlot MsgEnterHeads;
extern MessageSlot MsgEnterSectors;
extern MessageSlot MsgWriteConfirm;
extern MessageSlot MsgOptionR;
extern MessageSlot MsgOptionM;
extern MessageSlot MsgNoPc98Table;
extern MessageSlot MsgPc98TableMaybe;
extern MessageSlot MsgBootMenuFound;
extern MessageSlot MsgBootMenuMissing;
extern MessageSlot MsgMbrTableDeleted;
extern MessageSlot MsgNoPc98Partitions;
extern MessageSlot MsgPc98TableExists;
extern MessageSlot MsgBiosHeadSector;
extern MessageSlot MsgPc98Detected;
extern MessageSlot MsgConvertToPc98;
extern MessageSlot MsgGeometryChosen;
extern MessageSlot MsgSelectBiosParams;
extern MessageSlot MsgPartitionInTableArea;
extern MessageSlot MsgNoMbrTable;
extern MessageSlot MsgGptInTableArea;

// True (the DOS/V BIOS is in its double-byte mode and DOS has a lead-byte table); asked anew
// at every use.
bool IsJapaneseConsole();

// Switch every slot of `group` to its Japanese text when the console is Japanese.
void SelectJapaneseGroup(SlotGroup group);
void SelectJapaneseCommon();
void SelectJapaneseRun();

// The writable title text that MsgTitleConvert points at now; the start-up overwrites its first
// kModeTitleBytes bytes with the title of the restore or make mode.
char* CurrentTitleText();
inline constexpr std::size_t kModeTitleBytes = 60;

// The Japanese text of a slot, or nullptr when it has none (for tests and tools).
const char* JapaneseTextOf(const MessageSlot& slot);
const char* EnglishTextOf(const MessageSlot& slot);

// Back to the start-of-process state: every slot English, the titles as built.
void resetMessageState();

}  // namespace torvask
