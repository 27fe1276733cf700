// The virtual box: the twin of the TRV8100 box that TRV_BOX=sim selects.
//
// It starts at the first use of any of its faces: it reads its scenario
// (the file TRV_SIM_SCENARIO names, or the built-in demo) with the WAV files
// it names, and its clock's time 0 is that moment, until the capture stream
// renders its first frames: from then on the clock's time 0 is the stream's
// start, so the hook states go with the line audio. A scenario that cannot
// be read leaves the box unplugged: the error is printed once and none of
// its faces shows the box.
#pragma once

#include <cstdint>
#include <string>

namespace trv {

constexpr uint16_t kSimBoxVendorId = 0x08BB;
constexpr uint16_t kSimBoxProductId = 0x2901;
constexpr uint32_t kSimBoxStatusId = 0x00810001;  // the box's id in the status driver's list

// Starts the box if it has not started; true when its scenario was read.
bool SimBoxPresent();
// The status byte at the box's present time (0 while the box is unplugged).
uint8_t SimBoxStatusByte();
// The scenario error that keeps the box unplugged; empty when there is none.
std::string SimBoxError();
// The box's present time: seconds since its clock's time 0 (0 before the box
// started). Lets a test put what the card reported on the scenario's clock.
double SimBoxSeconds();
// Reads the scenario again and restarts the clock from 0, as at a first use.
// The line audio starts again from time 0 at the next SimBoxRender.
void RestartSimBox();

// The box's capture stream: renders the next `frames` stereo frames of the
// line audio (first 16-bit value of each frame line 1, second line 0). The
// first call after the box started, or after SimBoxCaptureStarts, renders
// from the scenario's time 0 and restarts the clock with it. While the box
// is unplugged the frames are silence. Allocates nothing; safe on any thread.
void SimBoxRender(int16_t* stereo, uint32_t frames);
// A new capture stream starts: the next SimBoxRender begins at time 0 again.
void SimBoxCaptureStarts();

class DeviceIoService;
class HidService;
class WaveService;

// The box's three faces.
DeviceIoService& SimDeviceIo();
HidService& SimHid();
WaveService& SimWave();

}  // namespace trv
