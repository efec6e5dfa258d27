#pragma once
// Reads what an xev process printed, one record per event.

#include <filesystem>
#include <string>
#include <vector>

namespace kiv::test {

struct XevEvent {
  std::string type;  // "ButtonPress", "KeyRelease", ...
  bool synthetic = false;
  unsigned long window = 0;
  long time = 0;
  int x = 0, y = 0, root_x = 0, root_y = 0;
  unsigned int state = 0;
  int button = 0;
  unsigned long keysym = 0;
  std::string keysym_name;
};

std::vector<XevEvent> read_xev_log(const std::filesystem::path& path);
std::vector<XevEvent> of_type(const std::vector<XevEvent>& events, const std::string& type);

}  // namespace kiv::test
