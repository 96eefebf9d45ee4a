// The device list menu: the drive table's device lines in a pull-down list under the run's
// heading, to choose the target drive or to show the drives after a write.
#pragma once

namespace torvask {

inline constexpr const char* kDeviceListLegend =
    "______Device______Capacity____________Blocks___MBR__sign______BIOS CHS____len";

// mode -1 shows only; 0 lets the user choose. Returns the chosen row or -1.
int DeviceListMenu(int count, int mode);

void resetDeviceListState();

}  // namespace torvask
