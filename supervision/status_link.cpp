/*
 * Talks to the status driver through DeviceIo requests. FindStatusDevice opens the driver only
 * long enough to read its device list and pick a box id. ReadStatusByte keeps its own handle in
 * Card.hStatusDevice and asks, with that id, for the box's single status byte. Request and reply
 * fields are packed and unpacked little-endian one byte at a time, so the layout does not depend
 * on the host's byte order. A failed status request closes the handle, so the next read starts
 * again from a fresh list lookup.
 */
#include "supervision/status_link.h"

#include <cstring>

#include "platform/device_io.h"
#include "platform/status_driver_protocol.h"
#include "state/card_context.h"

namespace trv {

namespace {

// from[0] is the lowest byte: 01 02 00 00 gives 0x201.
uint32_t LoadLittleEndian32(const uint8_t* from) {
  uint32_t value = 0;
  for (int i = 0; i < 4; ++i) value |= uint32_t{from[i]} << (8 * i);
  return value;
}

void StoreLittleEndian32(uint8_t* to, uint32_t value) {
  for (int i = 0; i < 4; ++i) to[i] = static_cast<uint8_t>(value >> (8 * i));
}

// A request counts only when the device answered with every byte asked for.
bool FullRequest(DeviceHandle device, uint32_t code, const void* in, uint32_t in_size, void* out,
                 uint32_t out_size) {
  uint32_t returned = 0;
  return DeviceIo().Request(device, code, in, in_size, out, out_size, &returned) &&
         returned >= out_size;
}

}  // namespace

int FindStatusDevice(uint32_t* id) {
  DeviceIoService& io = DeviceIo();
  DeviceHandle device = io.Open(kStatusDeviceName);
  if (!IsOpenDevice(device)) return 0;
  // On the stack: the tick may run this every 20 ms while the driver is missing.
  uint8_t list[kDeviceListBytes] = {};
  // One zeroed buffer is both the request and the reply, so the request goes out all zeros and the
  // answer overwrites it.
  bool answered = FullRequest(device, kDeviceListRequest, list, kDeviceListBytes, list, kDeviceListBytes);
  io.Close(device);
  if (!answered) return 0;
  uint32_t entries = LoadLittleEndian32(list);
  // A count larger than the buffer holds is clamped, so the loop never reads past the list.
  if (entries > kDeviceListEntries) entries = kDeviceListEntries;
  bool found = false;
  // The loop does not stop at a match, so the last usable entry is the one left in *id.
  for (uint32_t k = 0; k < entries; ++k) {
    uint32_t box_id = LoadLittleEndian32(list + 4 + k * kDeviceListEntryBytes);
    if (box_id == kSkippedBoxId) continue;
    if (id != nullptr) *id = box_id;
    found = true;
  }
  return found ? 1 : 0;
}

int ReadStatusByte() {
  DeviceIoService& io = DeviceIo();
  if (!IsOpenDevice(Card.hStatusDevice)) {
    if (FindStatusDevice(&Card.StatusDeviceId) == 0) return -1;
    DeviceHandle device = io.Open(kStatusDeviceName);
    if (!IsOpenDevice(device)) {
      Card.hStatusDevice = 0;
      return -2;
    }
    Card.hStatusDevice = device;
  }
  uint8_t request[4];
  StoreLittleEndian32(request, Card.StatusDeviceId);
  uint8_t status = 0;
  // Getting back less than the one byte asked for counts as a failure too.
  if (!FullRequest(Card.hStatusDevice, kStatusRequest, request, sizeof request, &status, 1)) {
    CloseStatusDevice();
    return -1;
  }
  return static_cast<int8_t>(status);
}

void CloseStatusDevice() {
  if (IsOpenDevice(Card.hStatusDevice)) DeviceIo().Close(Card.hStatusDevice);
  Card.hStatusDevice = 0;
}

}  // namespace trv
