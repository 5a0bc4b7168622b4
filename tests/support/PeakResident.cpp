// PeakResident.cpp - VmHWM from /proc/self/status, reset through clear_refs.
#include "support/PeakResident.h"

#include <fstream>
#include <string>

namespace support {

int64_t peakResident() {
    std::ifstream in("/proc/self/status");
    std::string key;
    int64_t kb = 0;
    while (in >> key) {
        if (key == "VmHWM:") {
            in >> kb;
            // The kernel gives the value in kB: 2048 becomes 2097152 bytes.
            return kb * 1024;
        }
        // Drops the rest of the line, so the next word read is a label again.
        in.ignore(1 << 16, '\n');
    }
    return 0;
}

void resetPeakResident() { std::ofstream("/proc/self/clear_refs") << "5"; }

}  // namespace support
