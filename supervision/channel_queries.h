// The channel queries: the non-blocking operations on one line's state.
//
// Each operation comes in two forms. The one taking a channel number works on
// the process's card; a channel other than 0 and 1 gives the neutral result
// listed with it and changes nothing. The one taking a ChannelState works on
// that channel of any card context (an analysis holds its own), with the same
// result. None of them waits.
#pragma once

#include <cstdint>

#include "platform/file_open.h"

namespace trv {

class AutoResetEvent;
struct ChannelState;

int GetHookState(uint32_t channel);            // 1 = on hook, 0 = off hook (0 for a bad channel)
int GetHookState(const ChannelState& ch);
int GetRingState(uint32_t channel);            // 1 = a ring was latched since the last call
int GetRingState(ChannelState& ch);
int DetectLine(uint32_t channel);              // 1 = line present, 0 = open
uint16_t GetVoiceActiveValue(uint32_t channel);
// 20 ms buffers of the line's audio that were lost since the card started:
// the capture device overran (capture was held up), or gave a buffer back
// short. Lost audio is missing from keys, caller ID, recording and monitor.
// Both lines share one stereo stream, so they lose together. 0 for a bad channel.
uint32_t GetLostAudioCount(uint32_t channel);
int GetDtmfDigit(uint32_t channel);            // next key code, or 0xFF
int GetDtmfDigit(ChannelState& ch);
void ClearDtmf(uint32_t channel);
void ClearDtmf(ChannelState& ch);
void ClearCid(uint32_t channel);
void ClearCid(ChannelState& ch);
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
int OpenRecordFile(ChannelState& ch, const char* name, FileLinks links = FileLinks::kFollow);
void CloseRecordFile(uint32_t channel);
void CloseRecordFile(ChannelState& ch);
void NetMonitorOn(uint32_t channel, uint8_t* dest, AutoResetEvent* event);
void NetMonitorOff(uint32_t channel);

}  // namespace trv
