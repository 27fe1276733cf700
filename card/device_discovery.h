// Finding the box at card start: its HID interface (which must be present)
// and the USB wave-in devices that carry its audio. Results go to the
// discovery fields of the card context; every step prints what it found.
#pragma once

namespace trv {

// Reads the performance-counter frequency into Card.CountPerUs (counts per
// microsecond) and prints it.
void InitCountPerUs();

// Walks every present HID interface in order looking for vendor 0x08BB,
// product 0x2901. 1 when found: its capabilities are printed and its parsed
// descriptor is kept in Card.HidPreparsedData until CloseHidDevice. 0 when
// not found, after printing "Not Find USB8100 PHONE RECORDER".
int FindHidDevice();

// Releases the parsed descriptor kept by FindHidDevice.
void CloseHidDevice();

// Lists the wave-in devices: their count in Card.AllSoundDeviceNum, the first
// nine names in Card.WaveInCaps, and the numbers of those whose name contains
// "USB" in Card.WaveUsbDev (the first four; Card.UsbSoundDeviceNum counts
// them). Returns the number of devices; with none, nothing else changes.
int EnumWaveInDevices();

}  // namespace trv
