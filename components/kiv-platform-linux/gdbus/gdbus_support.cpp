#include "gdbus_support.hpp"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "kiv/base/start_thread.hpp"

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

namespace {

// What the watchdog shares with the connecting thread; the last of the two
// to let go frees it.
struct ConnectWatch {
  std::mutex mutex;
  std::condition_variable finished;
  bool done = false;
  GCancellable* cancellable = g_cancellable_new();
  ConnectWatch() = default;
  ConnectWatch(const ConnectWatch&) = delete;
  ConnectWatch& operator=(const ConnectWatch&) = delete;
  ~ConnectWatch() { g_object_unref(cancellable); }
};

// Queues the bus's Hello, which must be the first message; its answer (the
// unique name) is not waited for.
bool send_hello(GDBusConnection* connection, std::string& problem) {
  GDBusMessage* message = g_dbus_message_new_method_call("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                         "org.freedesktop.DBus", "Hello");
  g_dbus_message_set_flags(message, G_DBUS_MESSAGE_FLAGS_NO_REPLY_EXPECTED);
  GErrorOwner error;
  const bool sent =
      g_dbus_connection_send_message(connection, message, G_DBUS_SEND_MESSAGE_FLAGS_NONE, nullptr, &error.error);
  g_object_unref(message);
  if (!sent) problem = "Hello: " + error.message();
  return sent;
}

}  // namespace

GDBusConnection* connect_bus_bounded(const std::string& address, std::chrono::milliseconds timeout,
                                     std::string& problem, BusHello hello) {
  auto watch = std::make_shared<ConnectWatch>();
  // Detached: the connection does not wait for the watchdog to wake up
  // and leave; it leaves on its own once told the connection is made.
  auto started = kiv::base::start_detached([watch, timeout] {
    std::unique_lock lock(watch->mutex);
    if (!watch->finished.wait_for(lock, timeout, [&] { return watch->done; })) {
      g_cancellable_cancel(watch->cancellable);
    }
  });
  if (!started) {
    problem = "cannot connect to " + address + ": " + started.error();
    return nullptr;
  }
  GErrorOwner error;
  auto flags = G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT;
  if (hello == BusHello::answered) {
    flags = static_cast<GDBusConnectionFlags>(flags | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION);
  }
  GDBusConnection* connection =
      g_dbus_connection_new_for_address_sync(address.c_str(), flags, nullptr, watch->cancellable, &error.error);
  {
    std::lock_guard lock(watch->mutex);
    watch->done = true;
  }
  watch->finished.notify_all();
  if (!connection) {
    problem = "cannot connect to " + address + ": " + error.message();
    return nullptr;
  }
  g_dbus_connection_set_exit_on_close(connection, FALSE);
  if (hello == BusHello::sent && !send_hello(connection, problem)) {
    problem = "cannot connect to " + address + ": " + problem;
    g_dbus_connection_close_sync(connection, nullptr, nullptr);
    g_object_unref(connection);
    return nullptr;
  }
  return connection;
}

}  // namespace kiv::platform::linux_x11
