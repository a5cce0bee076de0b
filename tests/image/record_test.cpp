// The record line test, the rebuilt records and their checksums.
#include <gtest/gtest.h>

#include "image/image_reader.h"
#include "image/image_writer.h"
#include "image/record_checksum.h"
#include "image_fixtures.h"

namespace quendal {
namespace {

// S is the sum of the byte pairs after the colon, and the checksum is 256 - S % 256 as two hex
// digits. With sixteen FF bytes S = 0x10 + 0x42 + 16 * 0xFF = 4162, which leaves 66, and 256 - 66
// = 190 = BE. The last record is a complete line: its first 41 characters sum to 0x8A and give 76,
// while summing its own checksum as well would give 00.
TEST(RecordChecksum, IsTheTwosComplementOfTheByteSum) {
  const std::string zeros30(30, '0');
  struct Case {
    std::string record, checksum;
  } cases[] = {
      {":10420000" + std::string(32, '0'), "AE"},  // S = 0x52
      {":00000000" + std::string(32, '0'), "00"},  // S = 0: 256 gives "100", last two digits
      {":10420000AE" + zeros30, "00"},             // S = 256: "0"
      {":104200009F" + zeros30, "0F"},             // S = 241: "F" gets its leading zero
      {":10420000" + std::string(32, 'F'), "BE"},  // S = 4162
      {":10420000" + std::string(32, 'f'), "BE"},  // lower-case digits count the same
      {":104230000800000000000000000000000000000076", "76"},  // characters after 41 not summed
  };
  for (const auto& c : cases) EXPECT_EQ(RecordChecksum(c.record), c.checksum) << c.record;
}

// The refused lines keep the two conditions apart: the one shifted by a blank has 43 characters
// and fails on its prefix alone, the one cut to 42 fails on its length alone.
TEST(EepromRecordLine, IsFortyThreeCharactersBeginningWithTheDataEepromPrefix) {
  const std::string valid = ":1042000000000000000000000000000000000000AE";
  ASSERT_EQ(valid.size(), 43u);
  struct Case {
    std::string line;
    bool qualifies;
  } cases[] = {
      {valid, true},
      {":10427000000000000000000000000000000000003E", true},
      {":1042F0zz  not hex at all, still qualifies!", true},  // only length and prefix count
      {valid + " ", false},                                   // trailing blank
      {std::string(" ").append(valid, 0, 42), false},
      {valid.substr(0, 42), false},
      {":1043000000000000000000000000000000000000AD", false},
      {";1042000000000000000000000000000000000000AE", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsEepromRecordLine(c.line), c.qualifies) << c.line;
}

TEST(BuildEepromRecord, AllZeroSlotsGiveTheEightEmptyRecords) {
  ParameterBlock block;
  // Slot texts are copied as they stand, so all 64 need two digits for lines of full length.
  for (int k = 0; k < 64; ++k) block[k] = "00";
  const char* expected[] = {
      ":1042000000000000000000000000000000000000AE", ":10421000000000000000000000000000000000009E",
      ":10422000000000000000000000000000000000008E", ":10423000000000000000000000000000000000007E",
      ":10424000000000000000000000000000000000006E", ":10425000000000000000000000000000000000005E",
      ":10426000000000000000000000000000000000004E", ":10427000000000000000000000000000000000003E",
  };
  // Records count from 1 and each address is 16 above the last, so with zero data each checksum is
  // 0x10 lower: AE, 9E, down to 3E.
  for (int i = 1; i <= 8; ++i) EXPECT_EQ(BuildEepromRecord(block, i), expected[i - 1]) << i;
}

// Slot k goes to record k / 8 + 1 as word k % 8, its byte first and 00 after it. Slot 20 is thus
// word 4 of record 3, where the first 04 stands.
TEST(BuildEepromRecord, ParameterSlotsLandInTheirWords) {
  ParameterBlock block;
  for (int k = 0; k < 64; ++k) block[k] = "00";
  testing::SetExampleParameters(block);
  EXPECT_EQ(BuildEepromRecord(block, 1), ":104200000000000000000000000000001200050097");
  EXPECT_EQ(BuildEepromRecord(block, 2), ":10421000090000000A00000000000000000000008B");
  EXPECT_EQ(BuildEepromRecord(block, 3), ":104220000000000000000000040001000200040083");
  EXPECT_EQ(BuildEepromRecord(block, 4), ":104230000800000000000000000000000000000076");
  EXPECT_EQ(BuildEepromRecord(block, 5), ":10424000000000000000000000000000000000006E");
  EXPECT_EQ(BuildEepromRecord(block, 8), ":10427000000000000000000000000000000000003E");
}

TEST(BuildEepromRecord, KeepsSlotTextsAsTheyAre) {
  ParameterBlock block;
  for (int k = 0; k < 64; ++k) block[k] = "00";
  block[8] = "ff";  // read in lower case, never stored: stays lower case
  EXPECT_EQ(BuildEepromRecord(block, 2), ":10421000ff0000000000000000000000000000009F");
  block[8] = "";  // a record the image lacked: a short line, never written
  // Only the two digits of slot 8 drop out; the 00 after them stays, and the checksum is still 9E
  // because the missing byte would have added nothing.
  EXPECT_EQ(BuildEepromRecord(block, 2), ":104210000000000000000000000000000000009E");
}

}  // namespace
}  // namespace quendal
