// The card library: everything a program needs to drive the TRV8100 box.
//
// One card per process, two channels (0 and 1). Operations return int: 1 for
// success and 0 for failure, unless stated otherwise. A channel number other
// than 0 and 1 gives the neutral result listed with each query and changes
// nothing.
#pragma once

#include <cstddef>
#include <cstdint>

#include "detect/caller_id.h"
#include "platform/file_open.h"

class AutoResetEvent;

// Card start and stop. BeginCard brings the whole card up; on failure it
// returns 0 and leaves the reason in the error text. EndCard always returns 1.
int BeginCard();
int EndCard();
// Copies the error text with its terminating zero into `dest` (at least 1024
// bytes); returns the number of bytes copied.
int GetErrorText(char* dest);

// Device counts found at card start.
uint32_t GetAllSoundDeviceNum();
uint32_t GetSysSoundDeviceNum();
uint32_t GetUsbSoundDeviceNum();

// Channel queries; none of them waits.
int GetHookState(uint32_t channel);            // 1 = on hook, 0 = off hook (0 for a bad channel)
int GetRingState(uint32_t channel);            // 1 = a ring was latched since the last call
int DetectLine(uint32_t channel);              // 1 = line present, 0 = open
uint16_t GetVoiceActiveValue(uint32_t channel);
// 20 ms buffers of the line's audio that were lost since the card started:
// the capture device overran (capture was held up), or gave a buffer back
// short. Lost audio is missing from keys, caller ID, recording and monitor.
// Both lines share one stereo stream, so they lose together. 0 for a bad channel.
uint32_t GetLostAudioCount(uint32_t channel);
int GetDtmfDigit(uint32_t channel);            // next key code, or 0xFF
void ClearDtmf(uint32_t channel);
void ClearCid(uint32_t channel);
void StartMonitor(uint32_t channel);           // loops the line to the speaker
void StopMonitor();
// The play and record files are regular files, each held by one use at a
// time: naming a file already open as the play file or a record file fails as
// a file that cannot be opened does, and leaves it untouched. With
// FileLinks::kRefuse a name that is a symbolic link fails too.
int OpenPlayFile(const char* name, int32_t offset, FileLinks links = FileLinks::kFollow);
void ClosePlayFile();
int IsPlayFileEnd();                           // 1 = no play file is open
int OpenRecordFile(uint32_t channel, const char* name, FileLinks links = FileLinks::kFollow);
void CloseRecordFile(uint32_t channel);
void NetMonitorOn(uint32_t channel, uint8_t* dest, AutoResetEvent* event);
void NetMonitorOff(uint32_t channel);

// Returns 1 and fills the three zero-terminated texts when a caller ID was
// read from the channel's caller-ID bytes or, failing a complete message, its
// queued DTMF keys (ParseCallerId); the source used is emptied. Returns 0 and
// leaves the buffers untouched otherwise, or for a channel other than 0 and 1.
// Bytes that start with neither 0x04 nor 0x80 are dropped once three have
// arrived. SDMF time characters are echoed to the console as "%c  ", a control
// byte shown escaped. The buffers must have kCidTimeSize, kCidNoSize and
// kCidNameSize bytes.
int GetCallerId(uint32_t channel, char* cidTime, char* cidNo, char* cidName);

// As GetCallerId, but writes at most the given number of bytes into each
// buffer, terminating zero included; longer contents are cut to fit. A null
// buffer or a size of 0 gives 0 without touching anything or consuming a source.
int GetCallerIdSized(uint32_t channel, char* cidTime, size_t timeSize, char* cidNo, size_t noSize,
                     char* cidName, size_t nameSize);

