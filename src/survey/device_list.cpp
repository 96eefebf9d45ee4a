#include "survey/device_list.h"

namespace torvask {

int DeviceListMenu(int, int) {
    return -1;
}
void resetDeviceListState() {}

}  // namespace torvask
