// Placeholder catalogue; the real texts replace it.
#include "frame/messages.h"

namespace torvask {

MessageSlot MsgTitleConvert = "MsgTitleConvert";
MessageSlot MsgTitleRestore = "MsgTitleRestore";
MessageSlot MsgTitleMake = "MsgTitleMake";
MessageSlot MsgGenerateIpl = "MsgGenerateIpl";
MessageSlot MsgTargetDrive = "MsgTargetDrive";
MessageSlot MsgSure = "MsgSure";
MessageSlot MsgHitAnyKey = "MsgHitAnyKey";
MessageSlot MsgNone = "MsgNone";
MessageSlot MsgCompleted = "MsgCompleted";
MessageSlot MsgModifyingDisk = "MsgModifyingDisk";
MessageSlot MsgNoDrives = "MsgNoDrives";
MessageSlot MsgNoMemory = "MsgNoMemory";
MessageSlot MsgCanceledByKey = "MsgCanceledByKey";
MessageSlot MsgSectorNot512 = "MsgSectorNot512";
MessageSlot MsgDiskReadError = "MsgDiskReadError";
MessageSlot MsgDiskWriteError = "MsgDiskWriteError";
MessageSlot MsgNoPartitions = "MsgNoPartitions";
MessageSlot MsgOtherSystem = "MsgOtherSystem";
MessageSlot MsgSelectDrive = "MsgSelectDrive";
MessageSlot MsgTargetDiskDrive = "MsgTargetDiskDrive";
MessageSlot MsgUnformatted = "MsgUnformatted";
MessageSlot MsgCanceled = "MsgCanceled";
MessageSlot MsgDeviceError = "MsgDeviceError";
MessageSlot MsgUnexpectedCode = "MsgUnexpectedCode";
MessageSlot MsgConvertHeading = "MsgConvertHeading";
MessageSlot MsgRestoreHeading = "MsgRestoreHeading";
MessageSlot MsgMakeHeading = "MsgMakeHeading";
MessageSlot MsgTrueNec98 = "MsgTrueNec98";
MessageSlot MsgNotNec98 = "MsgNotNec98";
MessageSlot MsgBiosParamsFound = "MsgBiosParamsFound";
MessageSlot MsgBiosParamsUnknown = "MsgBiosParamsUnknown";
MessageSlot MsgIplRestore = "MsgIplRestore";
MessageSlot MsgEnterHeads = "MsgEnterHeads";
MessageSlot MsgEnterSectors = "MsgEnterSectors";
MessageSlot MsgWriteConfirm = "MsgWriteConfirm";
MessageSlot MsgOptionR = "MsgOptionR";
MessageSlot MsgOptionM = "MsgOptionM";
MessageSlot MsgNoPc98Table = "MsgNoPc98Table";
MessageSlot MsgPc98TableMaybe = "MsgPc98TableMaybe";
MessageSlot MsgBootMenuFound = "MsgBootMenuFound";
MessageSlot MsgBootMenuMissing = "MsgBootMenuMissing";
MessageSlot MsgMbrTableDeleted = "MsgMbrTableDeleted";
MessageSlot MsgNoPc98Partitions = "MsgNoPc98Partitions";
MessageSlot MsgPc98TableExists = "MsgPc98TableExists";
MessageSlot MsgBiosHeadSector = "MsgBiosHeadSector";
MessageSlot MsgPc98Detected = "MsgPc98Detected";
MessageSlot MsgConvertToPc98 = "MsgConvertToPc98";
MessageSlot MsgGeometryChosen = "MsgGeometryChosen";
MessageSlot MsgSelectBiosParams = "MsgSelectBiosParams";
MessageSlot MsgPartitionInTableArea = "MsgPartitionInTableArea";

bool IsJapaneseConsole() {
    return false;
}
void SelectJapaneseGroup(SlotGroup) {}
void SelectJapaneseCommon() {}
void SelectJapaneseRun() {}
char* CurrentTitleText() {
    static char t[100] = "title";
    return t;
}
const char* JapaneseTextOf(const MessageSlot&) {
    return nullptr;
}
const char* EnglishTextOf(const MessageSlot& s) {
    return s;
}
void resetMessageState() {}

}  // namespace torvask
