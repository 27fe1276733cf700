// The host's implementations of the box-facing platform services.
#pragma once

class DeviceIoService;
class HidService;
class WaveService;

DeviceIoService& HostDeviceIo();
HidService& HostHid();
WaveService& HostWave();
