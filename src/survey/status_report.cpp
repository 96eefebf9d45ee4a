#include "survey/status_report.h"

namespace torvask {

int StatusReport() {
    return 0;
}

}  // namespace torvask
