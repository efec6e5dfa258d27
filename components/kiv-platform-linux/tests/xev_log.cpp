#include "xev_log.hpp"

#include <fstream>
#include <regex>
#include <sstream>

namespace kiv::test {

std::vector<XevEvent> read_xev_log(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::stringstream buffer;
  buffer << in.rdbuf();
  std::string text = buffer.str();
  std::vector<XevEvent> out;
  static const std::regex head(R"((\w+) event, serial \d+, synthetic (YES|NO), window 0x([0-9a-f]+))");
  static const std::regex where(R"(time (\d+), \((-?\d+),(-?\d+)\), root:\((-?\d+),(-?\d+)\))");
  static const std::regex state(R"(state 0x([0-9a-f]+))");
  static const std::regex button(R"(button (\d+))");
  static const std::regex keysym(R"(\(keysym 0x([0-9a-f]+), ([^)]+)\))");
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find("\n\n", start);
    if (end == std::string::npos) end = text.size();
    std::string block = text.substr(start, end - start);
    start = end + 2;
    std::smatch m;
    if (!std::regex_search(block, m, head)) continue;
    XevEvent e;
    e.type = m[1];
    e.synthetic = m[2] == "YES";
    e.window = std::stoul(m[3], nullptr, 16);
    if (std::regex_search(block, m, where)) {
      e.time = std::stol(m[1]);
      e.x = std::stoi(m[2]);
      e.y = std::stoi(m[3]);
      e.root_x = std::stoi(m[4]);
      e.root_y = std::stoi(m[5]);
    }
    if (std::regex_search(block, m, state)) e.state = static_cast<unsigned int>(std::stoul(m[1], nullptr, 16));
    if (std::regex_search(block, m, button)) e.button = std::stoi(m[1]);
    if (std::regex_search(block, m, keysym)) {
      e.keysym = std::stoul(m[1], nullptr, 16);
      e.keysym_name = m[2];
    }
    out.push_back(std::move(e));
  }
  return out;
}

std::vector<XevEvent> of_type(const std::vector<XevEvent>& events, const std::string& type) {
  std::vector<XevEvent> out;
  for (const auto& e : events) {
    if (e.type == type) out.push_back(e);
  }
  return out;
}

}  // namespace kiv::test
