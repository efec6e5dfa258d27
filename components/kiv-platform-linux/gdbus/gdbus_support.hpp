#pragma once
// What the modules that speak D-Bus through GDBus share: a connection made
// by address within a time limit, and GLib's errors as platform errors.
// GLib types appear only in sources of this component.

#include <gio/gio.h>

#include <chrono>
#include <memory>
#include <string>

#include "kiv/platform/error.hpp"

namespace kiv::platform::linux_x11 {

// Owns the GError a GLib call fills in.
struct GErrorOwner {
  GError* error = nullptr;
  GErrorOwner() = default;
  GErrorOwner(const GErrorOwner&) = delete;
  GErrorOwner& operator=(const GErrorOwner&) = delete;
  ~GErrorOwner() {
    if (error) g_error_free(error);
  }
  std::string message() const { return error && error->message ? error->message : "unknown error"; }
};

struct VariantDeleter {
  void operator()(GVariant* v) const { g_variant_unref(v); }
};
using Variant = std::unique_ptr<GVariant, VariantDeleter>;

// A call's time limit for GDBus, at least 1 ms.
int gdbus_timeout_ms(std::chrono::milliseconds timeout);

// The error of `what` ("{what}: {GLib's message}") with the kind GLib's code
// means: time-outs, unknown methods, absent peers, closed connections.
Error gdbus_error(const GError* error, const std::string& what);

// How a new connection joins the message bus: its Hello answered before
// the connection is handed over, or only sent, so that the caller's first
// calls follow it on the wire without waiting for the bus to answer it.
enum class BusHello { answered, sent };

// Connects to the message bus at `address` and authenticates, giving up
// after `timeout` (both block on the peer, so a watchdog cancels them).
// Never starts a bus. Null with `problem` set when it fails.
GDBusConnection* connect_bus_bounded(const std::string& address, std::chrono::milliseconds timeout,
                                     std::string& problem, BusHello hello = BusHello::answered);

}  // namespace kiv::platform::linux_x11
