#pragma once
// Typed reads and writes of window properties.

#include "x11.hpp"

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "x_connection.hpp"

namespace kiv::platform::linux_x11 {

// 32-bit items of a property (CARDINAL, WINDOW, ATOM); none when absent or of another format.
std::optional<std::vector<unsigned long>> read_longs(XConnection& x, ::Window window, const char* property);
std::optional<unsigned long> read_long(XConnection& x, ::Window window, const char* property);
// `read_longs` of each of `properties`, all asked in one round trip.
std::vector<std::optional<std::vector<unsigned long>>> read_longs_at_once(XConnection& x, ::Window window,
                                                                         std::initializer_list<const char*> properties);
// A text property in UTF-8 (UTF8_STRING as is, STRING and COMPOUND_TEXT converted).
std::optional<std::string> read_text(XConnection& x, ::Window window, const char* property);
// WM_CLASS as (instance, class).
std::optional<std::pair<std::string, std::string>> read_wm_class(XConnection& x, ::Window window);
bool has_property(XConnection& x, ::Window window, const char* property);

// The window manager's check window when an EWMH window manager runs.
std::optional<::Window> ewmh_check_window(XConnection& x);
bool ewmh_supports(XConnection& x, const char* hint);

// Sends a client message to the root window as EWMH asks for state requests.
void send_root_message(XConnection& x, ::Window window, const char* message, long d0, long d1 = 0, long d2 = 0,
                       long d3 = 0, long d4 = 0);

}  // namespace kiv::platform::linux_x11
