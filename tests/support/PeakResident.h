// PeakResident.h - the process's peak resident memory, for tests that check
// a refusal allocates nothing large.
#pragma once

#include <cstdint>

namespace support {

// The peak resident memory in bytes (VmHWM); 0 when it cannot be read.
int64_t peakResident();

// Starts a new peak at the present resident memory.
void resetPeakResident();

}  // namespace support
