// The link to the status driver, which holds the box's hook bits.
//
// The link is Card.hStatusDevice; Card.StatusDeviceId is the box's id in the
// driver's device list. After card start only the supervision tick reads the
// status, one tick at a time, and card stop closes the link after the timer.
#pragma once

#include <cstdint>

namespace trv {

// Reads the driver's device list and stores in *id the last entry that is not
// marked as skipped. 1 when an id was stored; 0 when the driver cannot be
// opened, the list request fails or the list holds no usable entry (*id is
// then unchanged). Only the first 32 entries of a longer list are walked.
int FindStatusDevice(uint32_t* id);

// The box's status byte, sign-extended from 8 bits (0x80..0xFF are negative).
// Opens the link first when it is closed. -1: driver or box not found, or the
// status request failed (the link is then closed, and the next call opens it
// again); -2: the device failed to open after the list was read.
int ReadStatusByte();

// Closes the link; a later ReadStatusByte opens it again.
void CloseStatusDevice();

}  // namespace trv
