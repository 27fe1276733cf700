// trvtool encode and decode: audio <-> line recording files or bare GSM frames.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "codec/gsm.h"
#include "codec/gsm_gain_decoder.h"
#include "platform/file_open.h"
#include "platform/wav_file.h"
#include "tools/byte_input.h"
#include "tools/line_record_reader.h"
#include "tools/tool_commands.h"

namespace trv {

namespace {

constexpr uint8_t kOffHookStatus = 0x00;  // the status byte of every record written

// Filled by ParseArguments: agc_passes stays 0 unless decode's --agc sets it, and in and out are
// the first and second non-option arguments.
struct CodecArguments {
  bool frames = false;  // bare 33-byte frames instead of 34-byte line records
  int agc_passes = 0;
  std::string in;
  std::string out;
};

// Parses [--frames] [--agc N] IN OUT; --agc only when `allow_agc`.
bool ParseArguments(const char* command, int argc, char** argv, bool allow_agc,
                    CodecArguments* args) {
  std::vector<std::string> paths;
  for (int i = 0; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--frames") {
      args->frames = true;
    } else if (allow_agc && arg == "--agc") {
      char* end = nullptr;
      // -1 marks a missing value; the first test in the check below is then true and
      // short-circuits, so end is never read unset.
      long passes = i + 1 < argc ? std::strtol(argv[i + 1], &end, 10) : -1;
      // Rejects an empty value (strtol would give 0), trailing text such as "3x", and anything
      // outside 0 to 255, so the later uint8_t cast keeps the count.
      if (i + 1 >= argc || *argv[i + 1] == '\0' || *end != '\0' || passes < 0 || passes > 255) {
        ReportFailure(command, "--agc needs a number of passes from 0 to 255");
        return false;
      }
      args->agc_passes = static_cast<int>(passes);
      // Consumes the value so it is not also taken as a path.
      ++i;
    } else if (arg.size() > 1 && arg[0] == '-') {
      ReportFailure(command, "unknown option '" + arg + "'");
      return false;
    } else {
      paths.push_back(arg);
    }
  }
  // Any count other than two fails before a file is opened.
  if (paths.size() != 2) {
    ReportFailure(command, "needs an input and an output file (see trvtool --help)");
    return false;
  }
  args->in = paths[0];
  args->out = paths[1];
  return true;
}

// Mono 16-bit samples from a WAV file or raw little-endian PCM (a file or
// standard input). The content decides: a RIFF header is read as a WAV
// whatever the name, and a name ending in .wav must hold one.
class PcmSource {
 public:
  bool Open(const std::string& path, std::string* error) {
    if (!raw_.Open(path, error)) return false;
    uint8_t head[ByteInput::kPeekBytes];
    // The content decides first: a RIFF head goes to the WAV reader even when the name lacks .wav.
    if (StartsAsRiff(head, raw_.Peek(head, sizeof head))) {
      // The WAV reader opens by path and the peeked bytes are already taken from the stream, so
      // standard input cannot be handed to it.
      if (raw_.IsStandardInput()) {
        *error = "a WAV on standard input is not read; name the WAV file instead";
        return false;
      }
      raw_.Close();
      wav_open_ = true;
      if (!wav_.Open(path, error)) return false;
      if (wav_.Channels() != 1) {
        *error = "stereo WAV; encode takes mono 8 kHz 16-bit audio";
        return false;
      }
      return true;
    }
    if (HasWavExtension(path)) {
      *error = "not a WAV file (no RIFF/WAVE header)";
      return false;
    }
    // Checked only for files, since FileSize is 0 on standard input; an odd tail on a stream is
    // caught in Read instead.
    if (!raw_.IsStandardInput() && raw_.FileSize() % 2 != 0) {
      *error = "odd byte count (" + std::to_string(raw_.FileSize()) +
               "); raw PCM holds whole 16-bit samples";
      return false;
    }
    return true;
  }

  // Reads up to `count` samples; `*got` < count only at the end.
  bool Read(int16_t* samples, size_t count, size_t* got, std::string* error) {
    if (wav_open_) return wav_.Read(samples, count, got, error);
    // Sized for one GSM frame, so count must not exceed kGsmFrameSamples.
    uint8_t bytes[kGsmFrameSamples * 2];
    const size_t read = raw_.Read(bytes, count * 2);
    // A short read is an error only when the stream reports one; otherwise it is the end of input.
    if (read < count * 2 && raw_.Failed()) {
      *error = "cannot read: " + std::string(std::strerror(errno));
      return false;
    }
    // Only a stream can end inside a sample: a file of odd size is refused.
    if (read % 2 != 0) odd_byte_at_end_ = true;
    // Halving drops an odd trailing byte: 7 bytes read give 3 samples.
    SamplesFromLittleEndian(bytes, read / 2, samples);
    *got = read / 2;
    return true;
  }

  // True when the input ended one byte into a sample; that byte is lost.
  bool OddByteAtEnd() const { return odd_byte_at_end_; }

 private:
  bool wav_open_ = false;
  bool odd_byte_at_end_ = false;
  WavReader wav_;
  ByteInput raw_;
};

// Decoded samples to a WAV file or raw little-endian PCM.
class PcmSink {
 public:
  bool Open(const std::string& path, std::string* error) {
    // Unlike PcmSource, the output format follows the name alone: .wav gets a mono WAV, anything
    // else raw PCM.
    wav_ = HasWavExtension(path);
    return wav_ ? wav_writer_.Open(path, 1, error) : raw_.Create(path, error);
  }
  bool Write(const int16_t* samples, size_t count, std::string* error) {
    if (wav_) return wav_writer_.Write(samples, count, error);
    uint8_t bytes[kGsmFrameSamples * 2];
    SamplesToLittleEndian(samples, count, bytes);
    return raw_.Write(bytes, count * 2, error);
  }
  bool Finish(std::string* error) {
    return wav_ ? wav_writer_.Finish(error) : raw_.Commit(error);
  }

 private:
  bool wav_ = false;
  WavWriter wav_writer_;
  SafeOutputFile raw_;
};

}  // namespace

// Reads kGsmFrameSamples samples at a time, encodes each with one GsmState carried across frames,
// and writes the frame plus a status byte or, with --frames, the bare frame.
int RunEncode(int argc, char** argv) {
  CodecArguments args;
  if (!ParseArguments("encode", argc, argv, false, &args)) return kExitFailure;
  if (HasWavExtension(args.out)) {
    return ReportFailure(args.out, "encode writes line records (--frames: bare GSM frames), "
                                   "not a WAV; give the output another name");
  }
  // Refused before either file is opened, so the output is never created over the file being read.
  if (SameFile(args.in, args.out)) return ReportFailure(args.out, "is the input file");

  std::string error;
  PcmSource source;
  if (!source.Open(args.in, &error)) return ReportFailure(args.in, error);
  SafeOutputFile output;
  if (!output.Create(args.out, &error)) return ReportFailure(args.out, error);

  GsmState state;
  GsmStateInit(&state);
  // For example, 100 full frames give 3400 bytes as line records, or 3300 with --frames.
  const size_t record_bytes = args.frames ? kGsmFrameBytes : kGsmFrameBytes + 1;
  for (;;) {
    int16_t pcm[kGsmFrameSamples];
    size_t got = 0;
    if (!source.Read(pcm, kGsmFrameSamples, &got, &error)) return ReportFailure(args.in, error);
    // Only the end gives a short read, so a partial frame ends the loop after the notes; its
    // samples are dropped, not padded.
    if (got < kGsmFrameSamples) {
      if (got > 0) {
        ReportNote(args.in, "the last " + std::to_string(got) +
                                " samples do not fill a 20 ms frame and are not encoded");
      }
      if (source.OddByteAtEnd()) {
        ReportNote(args.in, "the input ends with an odd byte, half a sample, which is not encoded");
      }
      break;
    }
    uint8_t record[kGsmFrameBytes + 1];
    GsmEncodeFrame(pcm, record, &state);
    // Set every time; with --frames, record_bytes leaves it out of the write.
    record[kGsmFrameBytes] = kOffHookStatus;
    if (!output.Write(record, record_bytes, &error)) return ReportFailure(args.out, error);
  }
  // Reached only when every frame was written; each earlier failure returns without committing.
  if (!output.Commit(&error)) return ReportFailure(args.out, error);
  return kExitOk;
}

// Decodes fixed-size records from ReadLineRecord into 16-bit PCM with the gain decoder and writes
// them through PcmSink, which picks WAV or raw output by name.
int RunDecode(int argc, char** argv) {
  CodecArguments args;
  if (!ParseArguments("decode", argc, argv, true, &args)) return kExitFailure;
  if (SameFile(args.in, args.out)) return ReportFailure(args.out, "is the input file");

  std::string error;
  ByteInput input;
  if (!input.Open(args.in, &error)) return ReportFailure(args.in, error);
  uint8_t head[ByteInput::kPeekBytes];
  // The content test comes before the name test, so a WAV under any name gets the more specific
  // message.
  if (StartsAsRiff(head, input.Peek(head, sizeof head))) {
    return ReportFailure(args.in, "a WAV file; decode takes a line recording (--frames: bare "
                                  "GSM frames), and encode takes a WAV");
  }
  if (HasWavExtension(args.in)) {
    return ReportFailure(args.in, "named .wav but not a WAV file (no RIFF/WAVE header); decode "
                                  "takes a line recording under another name");
  }

  PcmSink sink;
  if (!sink.Open(args.out, &error)) return ReportFailure(args.out, error);

  // The gain control runs as the card's playback applies it, from its
  // starting state.
  const auto passes = static_cast<uint8_t>(args.agc_passes);
  // One decoder state runs across all records in file order.
  GsmGainDecoderState decoder;
  GsmGainDecoderInit(&decoder);
  const size_t record_bytes = args.frames ? kGsmFrameBytes : kGsmFrameBytes + 1;
  for (;;) {
    uint8_t record[kGsmFrameBytes + 1];
    size_t got = 0;
    const RecordRead read = ReadLineRecord(input, record_bytes, record, &got);
    if (read == RecordRead::kError) {
      return ReportFailure(args.in, "cannot read: " + std::string(std::strerror(errno)));
    }
    // The note is given, and then the check below ends the loop, because a tail shorter than a
    // record cannot be decoded.
    if (read == RecordRead::kShortEnd) {
      ReportNote(args.in, "the file ends with a short record (" + std::to_string(got) + " of " +
                              std::to_string(record_bytes) + " bytes), which is not decoded");
    }
    // kEnd and kShortEnd both stop decoding; kError has already returned above.
    if (read != RecordRead::kRecord) break;
    int16_t pcm[kGsmFrameSamples];
    GsmGainDecodeFrame(record, pcm, passes, &decoder);
    if (!sink.Write(pcm, kGsmFrameSamples, &error)) return ReportFailure(args.out, error);
  }
  if (!sink.Finish(&error)) return ReportFailure(args.out, error);
  return kExitOk;
}

}  // namespace trv
