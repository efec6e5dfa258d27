#include "atspi_bus.hpp"

#include <cstdlib>

namespace kiv::platform::linux_x11 {

namespace {

using Clock = std::chrono::steady_clock;

// A failed attempt to reach the bus is not repeated within this time, and an
// owner that let a call time out is skipped for this long.
constexpr auto kRetryAfter = std::chrono::seconds(2);

std::optional<std::string> environment(const char* name) {
  const char* value = std::getenv(name);
  if (!value || !*value) return std::nullopt;
  return std::string(value);
}

}  // namespace

AtspiBus::~AtspiBus() { drop(); }

void AtspiBus::drop() {
  if (!connection_) return;
  g_dbus_connection_close_sync(connection_, nullptr, nullptr);
  g_object_unref(connection_);
  connection_ = nullptr;
}

std::optional<std::string> AtspiBus::bus_address(std::string& problem) {
  if (options_.bus_address) return options_.bus_address;
  if (auto address = environment("AT_SPI_BUS_ADDRESS")) return address;
  auto session = options_.session_bus_address ? options_.session_bus_address
                                              : environment("DBUS_SESSION_BUS_ADDRESS");
  if (!session) {
    problem = "no accessibility bus and no session bus address are known";
    return std::nullopt;
  }
  GDBusConnection* bus = connect_bus_bounded(*session, options_.call_timeout, problem);
  if (!bus) return std::nullopt;
  GErrorOwner error;
  GVariant* reply = g_dbus_connection_call_sync(bus, "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress",
                                                nullptr, G_VARIANT_TYPE("(s)"), G_DBUS_CALL_FLAGS_NONE,
                                                gdbus_timeout_ms(options_.call_timeout), nullptr, &error.error);
  g_dbus_connection_close_sync(bus, nullptr, nullptr);
  g_object_unref(bus);
  if (!reply) {
    problem = "the session bus did not name the accessibility bus: " + error.message();
    return std::nullopt;
  }
  const gchar* address = nullptr;
  g_variant_get(reply, "(&s)", &address);
  std::string out = address ? address : "";
  g_variant_unref(reply);
  if (out.empty()) {
    problem = "the session bus named no accessibility bus";
    return std::nullopt;
  }
  return out;
}

Result<GDBusConnection*> AtspiBus::connection() {
  if (connection_ && !g_dbus_connection_is_closed(connection_)) return connection_;
  drop();
  if (failed_at_ && Clock::now() - *failed_at_ < kRetryAfter) {
    return fail(ErrorKind::unavailable, "the accessibility bus is not reachable");
  }
  std::string problem;
  auto address = bus_address(problem);
  if (address) connection_ = connect_bus_bounded(*address, options_.call_timeout, problem);
  if (!connection_) {
    failed_at_ = Clock::now();
    return fail(ErrorKind::unavailable, "the accessibility bus is not reachable: " + problem);
  }
  failed_at_.reset();
  unresponsive_.clear();
  return connection_;
}

bool AtspiBus::reachable() {
  std::lock_guard lock(mutex_);
  return connection().ok();
}

Result<Variant> AtspiBus::call(const std::string& owner, const std::string& object, const char* interface,
                               const char* method, GVariant* parameters, const char* reply_type) {
  std::lock_guard lock(mutex_);
  if (parameters) g_variant_ref_sink(parameters);
  struct Release {
    GVariant* v;
    ~Release() {
      if (v) g_variant_unref(v);
    }
  } release{parameters};

  auto bus = connection();
  if (!bus.ok()) return kiv::base::err(bus.error());
  if (auto it = unresponsive_.find(owner); it != unresponsive_.end()) {
    if (Clock::now() - it->second < kRetryAfter) {
      return fail(ErrorKind::timed_out, owner + " did not answer in time");
    }
    unresponsive_.erase(it);
  }
  GErrorOwner error;
  GVariant* reply = g_dbus_connection_call_sync(*bus, owner.c_str(), object.c_str(), interface, method, parameters,
                                                reply_type ? G_VARIANT_TYPE(reply_type) : nullptr,
                                                G_DBUS_CALL_FLAGS_NO_AUTO_START, gdbus_timeout_ms(options_.call_timeout),
                                                nullptr, &error.error);
  if (!reply) {
    Error failure = gdbus_error(error.error, std::string(interface) + "." + method);
    if (failure.kind == ErrorKind::timed_out) unresponsive_[owner] = Clock::now();
    return kiv::base::err(std::move(failure));
  }
  return Variant(reply);
}

Result<Variant> AtspiBus::property(const std::string& owner, const std::string& object, const char* interface,
                                   const char* name) {
  auto reply = call(owner, object, "org.freedesktop.DBus.Properties", "Get", g_variant_new("(ss)", interface, name),
                    "(v)");
  if (!reply.ok()) return kiv::base::err(reply.error());
  GVariant* value = nullptr;
  g_variant_get(reply->get(), "(v)", &value);
  return Variant(value);
}

Result<std::int64_t> AtspiBus::process_of(const std::string& owner) {
  auto reply = call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                    "GetConnectionUnixProcessID", g_variant_new("(s)", owner.c_str()), "(u)");
  if (!reply.ok()) return kiv::base::err(reply.error());
  guint32 pid = 0;
  g_variant_get(reply->get(), "(u)", &pid);
  return static_cast<std::int64_t>(pid);
}

}  // namespace kiv::platform::linux_x11
