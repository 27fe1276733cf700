// The host's implementations of the box-facing platform services.
#pragma once

namespace trv {

class DeviceIoService;
class HidService;
class WaveService;

DeviceIoService& HostDeviceIo();
HidService& HostHid();
WaveService& HostWave();

}  // namespace trv
