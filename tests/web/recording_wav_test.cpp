/*
 * Checks RecordingWavStream against WriteRecording's frame-by-frame decoding. The stream shows a
 * recording of 34-byte GSM records as a 16-bit WAV, decoded on demand. Two other pieces are
 * checked as well: WavPrefetch, which hands out a span of such a stream in bounded pieces, and
 * ChooseByteRange, which turns a Range header and a body size into the span to send. Sizes come
 * from a 44-byte header plus 320 bytes (160 samples of 2 bytes) for each whole record; a cut-off
 * tail adds nothing.
 */
#include "web/recording_wav.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "tests/support/scratch_folder.h"
#include "tests/web/recording_fixture.h"
#include "web/byte_range.h"
#include "web/wav_prefetch.h"

namespace trv {

namespace {

class RecordingWavTest : public testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(folder_.path().empty()); }
  ScratchFolder folder_;
};

TEST_F(RecordingWavTest, WholeWavIsThePlainDecodingOfEveryWholeRecord) {
  const std::string expected = WriteRecording("a.gsm", 120, 20);
  RecordingWavStream stream;
  ASSERT_TRUE(stream.Open("a.gsm"));
  EXPECT_EQ(stream.Size(), expected.size());
  // Only whole records count: 120 * 34 + 20 bytes give 44 + 120 * 320 = 38444 WAV bytes, and the
  // 20-byte tail is dropped.
  EXPECT_EQ(RecordingWavSize(120 * 34 + 20), expected.size());
  // Read appends to the string it is given, so passing body.size() as the offset continues exactly
  // where the previous piece ended.
  std::string body;
  // Odd-sized reads, so that pieces end inside the header and inside frames.
  while (body.size() < stream.Size()) ASSERT_TRUE(stream.Read(body.size(), 777, body));
  EXPECT_EQ(body, expected);
  // Reading past the end adds nothing.
  ASSERT_TRUE(stream.Read(stream.Size(), 100, body));
  EXPECT_EQ(body.size(), expected.size());
}

TEST_F(RecordingWavTest, AnyPieceMatchesTheWholeWavWhereverTheReadsGo) {
  const std::string expected = WriteRecording("b.gsm", 60);
  RecordingWavStream stream;
  ASSERT_TRUE(stream.Open("b.gsm"));
  struct Piece {
    uint64_t offset;
    size_t size;
  };
  // Forward jumps, a read back to the start (decoding again from the first
  // frame), pieces within one frame and across the header's end.
  const Piece pieces[] = {{10000, 500}, {15000, 320}, {0, 50}, {40, 10},
                          {44 + 320 * 59, 320}, {44 + 320 * 3 + 7, 1}, {5000, 100000}};
  // The last piece asks for 100000 bytes from offset 5000 of a 44 + 60 * 320 = 19244-byte WAV, so
  // Read must stop at the end as substr does; 44 + 320 * 59 is the whole last frame.
  for (const Piece& piece : pieces) {
    std::string out;
    ASSERT_TRUE(stream.Read(piece.offset, piece.size, out));
    EXPECT_EQ(out, expected.substr(piece.offset, piece.size)) << piece.offset;
  }
}

TEST_F(RecordingWavTest, EmptyOrCutRecordingGivesAHeaderOnly) {
  // A tail of 33 is one byte short of a 34-byte record, so no case holds a whole record and each
  // gives the 44-byte header alone.
  for (int tail : {0, 1, 33}) {
    const std::string expected = WriteRecording("c.gsm", 0, tail);
    RecordingWavStream stream;
    ASSERT_TRUE(stream.Open("c.gsm"));
    std::string out;
    ASSERT_TRUE(stream.Read(0, 1000, out));
    EXPECT_EQ(out, expected) << tail;
    EXPECT_EQ(out.size(), 44u);
  }
}

TEST_F(RecordingWavTest, OnlyRegularFilesOpen) {
  RecordingWavStream stream;
  EXPECT_FALSE(stream.Open("missing.gsm"));
  EXPECT_FALSE(stream.Open(folder_.path()));
  EXPECT_FALSE(stream.Open("/dev/null"));
}

TEST_F(RecordingWavTest, FileCutShortWhileServedFailsTheRead) {
  WriteRecording("d.gsm", 4000);
  RecordingWavStream stream;
  ASSERT_TRUE(stream.Open("d.gsm"));
  std::string out;
  ASSERT_TRUE(stream.Read(0, 1000, out));
  // The file shrinks to 10 records after Open, so a read at frame 3000 has no records behind it
  // and must fail rather than succeed short.
  ASSERT_EQ(truncate("d.gsm", 34 * 10), 0);
  EXPECT_FALSE(stream.Read(44 + 320 * 3000, 320, out));
}

TEST_F(RecordingWavTest, PrefetchGivesThePiecesInOrder) {
  const std::string expected = WriteRecording("e.gsm", 300);
  struct Case {
    uint64_t first;
    uint64_t end;
    size_t piece;
  };
  // The end is exclusive: {5000, 5001} asks for one byte. One case has pieces larger than the
  // whole body, and the last starts 3 bytes into frame 100 and stops 7 bytes before the end.
  const Case cases[] = {{0, expected.size(), 4096},
                        {0, expected.size(), 1 << 20},
                        {5000, 5001, 4096},
                        {44 + 320 * 100 + 3, expected.size() - 7, 1000}};
  for (const Case& c : cases) {
    auto stream = std::make_unique<RecordingWavStream>();
    ASSERT_TRUE(stream->Open("e.gsm"));
    WavPrefetch prefetch(std::move(stream), c.first, c.end, c.piece);
    std::string body;
    std::string piece;
    while (prefetch.Next(piece)) {
      EXPECT_LE(piece.size(), c.piece);
      body += piece;
      // After each piece, NextOffset is the first byte not yet handed out.
      EXPECT_EQ(prefetch.NextOffset(), c.first + body.size());
    }
    EXPECT_TRUE(body == expected.substr(c.first, c.end - c.first)) << c.first;
  }
}

TEST_F(RecordingWavTest, PrefetchStopsWhenDroppedOrCutShort) {
  WriteRecording("f.gsm", 3000);
  {
    // Dropped after one piece while the thread waits with a full queue.
    auto stream = std::make_unique<RecordingWavStream>();
    ASSERT_TRUE(stream->Open("f.gsm"));
    WavPrefetch prefetch(std::move(stream), 0, 44 + 3000 * 320, 1000);
    std::string piece;
    // Leaving the block destroys the prefetch while its thread still waits; the test would hang if
    // destruction did not stop it.
    ASSERT_TRUE(prefetch.Next(piece));
  }
  auto stream = std::make_unique<RecordingWavStream>();
  ASSERT_TRUE(stream->Open("f.gsm"));
  // The file is cut to 10 records before the prefetch starts, so the prefetch must end early
  // instead of handing out all 44 + 3000 * 320 bytes.
  ASSERT_EQ(truncate("f.gsm", 34 * 10), 0);
  WavPrefetch prefetch(std::move(stream), 0, 44 + 3000 * 320, 64 * 1024);
  std::string piece;
  size_t got = 0;
  while (prefetch.Next(piece)) got += piece.size();
  EXPECT_LT(got, 44u + 3000 * 320);
}

struct RangeCase {
  const char* header;
  uint64_t size;
  RangeAnswer answer;
  uint64_t first;
  uint64_t last;
};

// last is inclusive and clamped to size - 1. A suffix -N takes the last N bytes, or all of them,
// and the unit is matched without case. An overflowing end is clamped, while an overflowing start,
// a start at or past the size, -0 or an empty body is unsatisfiable.
TEST(ByteRangeTest, ChoosesTheServedRange) {
  const RangeCase cases[] = {
      {"", 1000, RangeAnswer::kWhole, 0, 0},
      {"bytes=0-99", 1000, RangeAnswer::kPart, 0, 99},
      {"bytes=900-", 1000, RangeAnswer::kPart, 900, 999},
      {"bytes=900-5000", 1000, RangeAnswer::kPart, 900, 999},
      {"bytes=999-999", 1000, RangeAnswer::kPart, 999, 999},
      {"bytes=-50", 1000, RangeAnswer::kPart, 950, 999},
      {"bytes=-5000", 1000, RangeAnswer::kPart, 0, 999},
      {"Bytes=5-6", 1000, RangeAnswer::kPart, 5, 6},
      {"bytes=0-99999999999999999999999", 1000, RangeAnswer::kPart, 0, 999},
      {"bytes=1000-", 1000, RangeAnswer::kUnsatisfiable, 0, 0},
      {"bytes=2000-3000", 1000, RangeAnswer::kUnsatisfiable, 0, 0},
      {"bytes=-0", 1000, RangeAnswer::kUnsatisfiable, 0, 0},
      {"bytes=0-", 0, RangeAnswer::kUnsatisfiable, 0, 0},
      {"bytes=99999999999999999999999-", 1000, RangeAnswer::kUnsatisfiable, 0, 0},
      // Forms that are ignored: the whole body is sent.
      {"bytes=5-2", 1000, RangeAnswer::kWhole, 0, 0},
      {"bytes=0-1,5-6", 1000, RangeAnswer::kWhole, 0, 0},
      {"items=0-5", 1000, RangeAnswer::kWhole, 0, 0},
      {"bytes=a-5", 1000, RangeAnswer::kWhole, 0, 0},
      {"bytes=-", 1000, RangeAnswer::kWhole, 0, 0},
      {"bytes=+5-6", 1000, RangeAnswer::kWhole, 0, 0},
      {"junk", 1000, RangeAnswer::kWhole, 0, 0},
  };
  for (const RangeCase& c : cases) {
    const ByteRangeChoice choice = ChooseByteRange(c.header, c.size);
    EXPECT_EQ(choice.answer, c.answer) << c.header;
    // first and last mean something only for a part, so no other answer checks them.
    if (c.answer == RangeAnswer::kPart) {
      EXPECT_EQ(choice.first, c.first) << c.header;
      EXPECT_EQ(choice.last, c.last) << c.header;
    }
  }
}

}  // namespace

}  // namespace trv
