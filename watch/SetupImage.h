#pragma once

#include <cstdint>

#include "watch/SSetupInfo.h"

namespace vigilo {

// setup.dat is the 2442-byte image of the settings record: fields in grid
// order, no padding, numbers little-endian. The proxy password never goes to
// the file: its field is written zero-filled.
void EncodeSetupRecord(const SSetupInfo& setup, uint8_t* out);
// Every field as stored, the password field included (a file written by
// another program may carry one).
SSetupInfo DecodeSetupRecord(const uint8_t* in);

}  // namespace vigilo
