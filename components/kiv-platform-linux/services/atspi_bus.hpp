#pragma once
// A private connection to the accessibility bus. Every call is bounded in
// time; an owner that let a call time out is skipped for a while, so one
// hung application cannot stretch a tree walk to many time-outs.
// GLib types appear only in sources of this component.

#include <gio/gio.h>

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "atspi_options.hpp"
#include "gdbus_support.hpp"
#include "kiv/platform/error.hpp"

namespace kiv::platform::linux_x11 {

class AtspiBus {
 public:
  explicit AtspiBus(AtspiBusOptions options) : options_(std::move(options)) {}
  ~AtspiBus();
  AtspiBus(const AtspiBus&) = delete;
  AtspiBus& operator=(const AtspiBus&) = delete;

  // Connects when not connected; false when the bus cannot be reached.
  bool reachable();

  // The reply of a method call, checked against `reply_type`. `parameters`
  // is consumed when floating.
  Result<Variant> call(const std::string& owner, const std::string& object, const char* interface,
                       const char* method, GVariant* parameters, const char* reply_type);
  // The value of a property (unboxed).
  Result<Variant> property(const std::string& owner, const std::string& object, const char* interface,
                           const char* name);
  // The process id of a connection on the bus.
  Result<std::int64_t> process_of(const std::string& owner);

 private:
  Result<GDBusConnection*> connection();
  std::optional<std::string> bus_address(std::string& problem);
  void drop();

  AtspiBusOptions options_;
  std::mutex mutex_;
  GDBusConnection* connection_ = nullptr;
  std::optional<std::chrono::steady_clock::time_point> failed_at_;  // last failed connection attempt
  std::map<std::string, std::chrono::steady_clock::time_point> unresponsive_;
};

}  // namespace kiv::platform::linux_x11
