// The audio engine's start-up texts, stored in GBK.
#pragma once

namespace trv {

// "没有找到USB录音盒，Not Find TRV8100 Device"
inline constexpr char kTextNoCaptureDevice[] =
    "\n\xc3\xbb\xd3\xd0\xd5\xd2\xb5\xbd" "USB\xc2\xbc\xd2\xf4\xba\xd0\xa3\xac" "Not Find TRV8100 Device";
// "没有找到声卡play，Not Find Sound Card" (message box)
inline constexpr char kTextNoSoundCardBox[] =
    "\xc3\xbb\xd3\xd0\xd5\xd2\xb5\xbd\xc9\xf9\xbf\xa8" "play\xa3\xac" "Not Find Sound Card";
// "没有找到声卡，Not Find Sound Card" (error text)
inline constexpr char kTextNoSoundCard[] =
    "\n\xc3\xbb\xd3\xd0\xd5\xd2\xb5\xbd\xc9\xf9\xbf\xa8\xa3\xac" "Not Find Sound Card";

inline constexpr char kTextBufferAllocBox[] = "GlobalAlloc buffers failed";
inline constexpr char kTextBufferAlloc[] = "\nOnRecordThreadStart: GlobalAlloc buffers failed";
inline constexpr char kTextCaptureThreadBox[] = "Compress: CreateThread() error";
inline constexpr char kTextCaptureThread[] = "\nOnRecordThreadStart: Compress: CreateThread() error";
inline constexpr char kTextPlayThreadBox[] = "Decompress: CreateThread() error";
inline constexpr char kTextPlayThreadConsole[] = "\nPlayThreadStart: error";
inline constexpr char kTextPlayThread[] = "\nPlayThreadStart: Decompress: CreateThread() error";
inline constexpr char kTextPlayStarted[] = "\nPlayThreadStart: OK";
inline constexpr char kTextPlayClosed[] = "\nPlayThreadClose: OK";

}  // namespace trv
