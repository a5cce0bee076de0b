// The sample image shipped in data/: a well-formed image carrying the demo parameters.
#include <gtest/gtest.h>

#include <sstream>

#include "image_fixtures.h"

namespace quendal::testing {
namespace {

TEST(SampleImage, IsWellFormedIntelHex) {
  const std::string image = SampleImage();
  // ReadPath gives an empty string for a file it cannot open, so a missing sample stops here, and
  // front() and back() below have a line to return.
  ASSERT_FALSE(image.empty());
  std::vector<std::string> lines;
  for (std::size_t start = 0; start < image.size();) {
    const std::size_t end = image.find("\r\n", start);
    // Must end the test: with end at npos, end + 2 wraps round to 1 and the loop would start over.
    ASSERT_NE(end, std::string::npos) << "every line ends with CR LF";
    lines.push_back(image.substr(start, end - start));
    start = end + 2;
  }
  int records = 0;
  for (const auto& line : lines) {
    SCOPED_TRACE(line);
    // A colon, eight header digits and two checksum digits make 11, the least a record can have.
    // This and the digit check below keep stoul from throwing.
    ASSERT_GE(line.size(), 11u);
    ASSERT_EQ(line.find_first_not_of("0123456789ABCDEF", 1), std::string::npos);
    const unsigned count = std::stoul(line.substr(1, 2), nullptr, 16);
    EXPECT_EQ(line.size(), 11 + 2 * count);
    EXPECT_EQ(WithChecksum(line.substr(0, line.size() - 2)), line);
    if (IsEepromRecordLine(line)) {
      // The records must come in address order: the third one found needs 4220.
      EXPECT_EQ(line.substr(3, 4), "42" + std::to_string(records) + "0");
      ++records;
    }
  }
  EXPECT_EQ(records, 8);
  EXPECT_EQ(lines.front().substr(0, 9), ":10000000");
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [](const std::string& l) { return l.substr(0, 9) == ":02400E00"; }),
            1);
  EXPECT_EQ(lines.back(), ":00000001FF");
}

TEST(SampleImage, CarriesTheDemoParametersAndSavesBackUnchanged) {
  const std::string image = SampleImage();
  ConsoleRig rig;
  rig.dir.Write(Image, image);
  ParameterBlock block;
  const int code = rig.Run([&](Console& c) {
    LoadEepromBlock(c.files, Image, block);
    SaveEepromBlock(c.files, Image, block);
  });
  ASSERT_EQ(code, exit_code::Success);
  std::vector<std::string> expected(64, "00");
  expected[0] = "5A";
  expected[1] = "01";
  // Slots hold hex bytes: 1.8 is stored as 18 tenths, so 12, and a delay of 10 is 0A.
  expected[Definition(ParameterKind::StepAngle).slot] = "12";
  expected[Definition(ParameterKind::GearRatio).slot] = "01";
  expected[Definition(ParameterKind::BaudCode).slot] = "09";
  expected[Definition(ParameterKind::StepDelay).slot] = "0A";
  expected[Definition(ParameterKind::PhaseCount).slot] = "04";
  expected[21] = "09";
  expected[22] = "05";
  expected[23] = "06";
  expected[24] = "0A";
  EXPECT_EQ(Slots(block), expected);
  // Compared byte for byte, so saving an unchanged block must also leave the program lines and
  // line ends as they were.
  EXPECT_EQ(rig.dir.Read(WorkingFileName), image);
}

}  // namespace
}  // namespace quendal::testing
