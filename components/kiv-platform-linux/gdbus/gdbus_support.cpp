#include "gdbus_support.hpp"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace kiv::platform::linux_x11 {

int gdbus_timeout_ms(std::chrono::milliseconds timeout) {
  return static_cast<int>(std::max<std::chrono::milliseconds::rep>(1, timeout.count()));
}

Error gdbus_error(const GError* error, const std::string& what) {
  std::string message = what + ": " + (error && error->message ? error->message : "unknown error");
  if (!error) return Error{ErrorKind::failed, message, {}};
  if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_TIMED_OUT) ||
      g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_TIMEOUT) ||
      g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_NO_REPLY) ||
      g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
    return Error{ErrorKind::timed_out, message, {}};
  }
  if (g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD) ||
      g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_INTERFACE) ||
      g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY) ||
      g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_NOT_SUPPORTED)) {
    return Error{ErrorKind::unsupported, message, {}};
  }
  if (g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_SERVICE_UNKNOWN) ||
      g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_NAME_HAS_NO_OWNER) ||
      g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_OBJECT)) {
    return Error{ErrorKind::not_found, message, {}};
  }
  if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CLOSED)) return Error{ErrorKind::unavailable, message, {}};
  return Error{ErrorKind::failed, message, {}};
}

GDBusConnection* connect_bus_bounded(const std::string& address, std::chrono::milliseconds timeout,
                                     std::string& problem) {
  GCancellable* cancellable = g_cancellable_new();
  std::mutex mutex;
  std::condition_variable finished;
  bool done = false;
  std::thread watchdog([&] {
    std::unique_lock lock(mutex);
    if (!finished.wait_for(lock, timeout, [&] { return done; })) g_cancellable_cancel(cancellable);
  });
  GErrorOwner error;
  auto flags = static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                 G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION);
  GDBusConnection* connection =
      g_dbus_connection_new_for_address_sync(address.c_str(), flags, nullptr, cancellable, &error.error);
  {
    std::lock_guard lock(mutex);
    done = true;
  }
  finished.notify_all();
  watchdog.join();
  g_object_unref(cancellable);
  if (!connection) {
    problem = "cannot connect to " + address + ": " + error.message();
    return nullptr;
  }
  g_dbus_connection_set_exit_on_close(connection, FALSE);
  return connection;
}

}  // namespace kiv::platform::linux_x11
