// One observation per place: a title bar read whole and its title read
// alone, a row and a piece of it, nearly the same box read as two texts.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lines/repeated_readings.hpp"

namespace kiv::text_recognition {
namespace {

LineBatch::Read read(const LineBox& box, const std::string& text, double confidence = 0.9) {
  return {box, LineReading{text, confidence}};
}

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
      {"a piece of a row read again with one word misread",
       {read({63, 149, 206, 158}, "drwxr-xr-x 91 root root", 0.91), read({144, 150, 206, 158}, "L root root", 0.94)},
       {},
       {false, true}},
      {"a piece with one word of the row only stays",
       {read({63, 149, 206, 158}, "drwxr-xr-x 91 root root"), read({144, 150, 206, 158}, "L rost root")},
       {},
       {false, false}},
      {"a piece read before its row goes too",
       {read({1261, 275, 1618, 286}, "r-- 1 alice"), read({1205, 275, 1618, 286}, "-rw-r--r-- 1 alice")},
       {},
       {true, false}},
      {"another text in nearly the same place: the surer stays",
       {read({141, 97, 206, 106}, "Lrwxrwxrwx 1 root root", 0.94), read({144, 98, 206, 106}, "lrwxrwxrwx 1 root root", 0.95)},
       {},
       {true, false}},
      {"another text in nearly the same place, read shorter: the longer stays",
       {read({542, 372, 836, 392}, "4096 Dec 16 06:36 1", 0.96), read({542, 370, 894, 392}, "4096 Dec 16 06:36 farm", 0.93)},
       {},
       {true, false}},
      {"another text in nearly the same place, as sure: the first stays",
       {read({10, 10, 90, 30}, "Save"), read({12, 10, 88, 30}, "Gave")},
       {},
       {false, true}},
      {"another text in a box three times as wide stays",
       {read({10, 10, 90, 30}, "Save", 0.5), read({10, 10, 250, 30}, "Gave the file")},
       {},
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
}  // namespace kiv::text_recognition
