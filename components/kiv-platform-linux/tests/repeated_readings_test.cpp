// One observation per place: a title bar read whole and its title read
// alone, a row and a piece of it.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "repeated_readings.hpp"

namespace kiv::platform::linux_x11 {
namespace {

LineBatch::Read read(const LineBox& box, const std::string& text) { return {box, LineReading{text, 0.9}}; }

TEST(RepeatedReadings, APlaceReadTwiceComesBackOnce) {
  struct Case {
    const char* name;
    std::vector<LineBatch::Read> reads;
    std::vector<bool> dropped_before;
    std::vector<bool> expected;
  } const cases[] = {
      {"a title read as a part of its bar and alone",
       {read({1208, 902, 1322, 938}, "Question"), read({1209, 902, 1320, 938}, "Question")},
       {},
       {false, true}},
      {"the same box and text twice: the first stays",
       {read({10, 10, 90, 30}, "Save"), read({10, 10, 90, 30}, "Save")},
       {},
       {false, true}},
      {"a piece of a row, read after the row",
       {read({1205, 275, 1618, 286}, "-rw-r--r-- 1 alice staff 1834"), read({1261, 275, 1618, 286}, "r-- 1 alice staff 1834")},
       {},
       {false, true}},
      {"a piece read before its row goes too",
       {read({1261, 275, 1618, 286}, "r-- 1 alice"), read({1205, 275, 1618, 286}, "-rw-r--r-- 1 alice")},
       {},
       {true, false}},
      {"another text in the same place stays", {read({10, 10, 90, 30}, "Save"), read({12, 10, 88, 30}, "Gave")}, {},
       {false, false}},
      {"a box mostly outside the other stays",
       {read({10, 10, 90, 30}, "Save the file"), read({60, 10, 160, 30}, "file")},
       {},
       {false, false}},
      {"rows one above the other stay", {read({10, 10, 90, 30}, "total"), read({10, 28, 90, 48}, "total")}, {},
       {false, false}},
      {"a line dropped already repeats nothing",
       {read({10, 10, 90, 30}, "Question"), read({12, 10, 88, 30}, "Question")},
       {true, false},
       {true, false}},
      {"nothing read repeats nothing", {read({10, 10, 90, 30}, ""), read({12, 10, 88, 30}, "")}, {}, {false, false}},
  };
  for (const auto& c : cases) {
    std::vector<bool> dropped = c.dropped_before;
    drop_repeated_readings(c.reads, dropped);
    EXPECT_EQ(dropped, c.expected) << c.name;
  }
}

}  // namespace
}  // namespace kiv::platform::linux_x11
