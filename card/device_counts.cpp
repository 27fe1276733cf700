/*
 * Reports the wave-in device counts that EnumWaveInDevices stored; the system count is all devices
 * minus USB ones.
 */
#include "card/card.h"
#include "state/card_context.h"

namespace trv {

uint32_t GetAllSoundDeviceNum() { return Card.AllSoundDeviceNum; }

uint32_t GetSysSoundDeviceNum() { return Card.AllSoundDeviceNum - Card.UsbSoundDeviceNum; }

uint32_t GetUsbSoundDeviceNum() { return Card.UsbSoundDeviceNum; }

}  // namespace trv
