#include "mpris_players.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <mutex>
#include <set>
#include <string_view>
#include <utility>
#include <vector>

#include "gdbus_support.hpp"
#include "glib_loop.hpp"

namespace kiv::platform::linux_x11 {

namespace {

constexpr const char* kObject = "/org/mpris/MediaPlayer2";
constexpr const char* kPlayerInterface = "org.mpris.MediaPlayer2.Player";
constexpr const char* kRootInterface = "org.mpris.MediaPlayer2";
constexpr const char* kNoBusRecovery = "start a D-Bus session bus (DBUS_SESSION_BUS_ADDRESS) and retry";

std::optional<std::string> environment(const char* name) {
  const char* value = std::getenv(name);
  if (!value || !*value) return std::nullopt;
  return std::string(value);
}

MediaValue media_value(GVariant* value) {
  if (g_variant_is_of_type(value, G_VARIANT_TYPE_VARIANT)) {
    Variant inner(g_variant_get_variant(value));
    return media_value(inner.get());
  }
  const GVariantType* type = g_variant_get_type(value);
  if (g_variant_type_equal(type, G_VARIANT_TYPE_BOOLEAN)) return static_cast<bool>(g_variant_get_boolean(value));
  if (g_variant_type_equal(type, G_VARIANT_TYPE_INT64)) return static_cast<std::int64_t>(g_variant_get_int64(value));
  if (g_variant_type_equal(type, G_VARIANT_TYPE_UINT64)) {
    guint64 v = g_variant_get_uint64(value);
    if (v > static_cast<guint64>(INT64_MAX)) return MediaOtherValue{};
    return static_cast<std::int64_t>(v);
  }
  if (g_variant_type_equal(type, G_VARIANT_TYPE_INT32)) return static_cast<std::int64_t>(g_variant_get_int32(value));
  if (g_variant_type_equal(type, G_VARIANT_TYPE_UINT32)) return static_cast<std::int64_t>(g_variant_get_uint32(value));
  if (g_variant_type_equal(type, G_VARIANT_TYPE_INT16)) return static_cast<std::int64_t>(g_variant_get_int16(value));
  if (g_variant_type_equal(type, G_VARIANT_TYPE_UINT16)) return static_cast<std::int64_t>(g_variant_get_uint16(value));
  if (g_variant_type_equal(type, G_VARIANT_TYPE_BYTE)) return static_cast<std::int64_t>(g_variant_get_byte(value));
  if (g_variant_type_equal(type, G_VARIANT_TYPE_DOUBLE)) return g_variant_get_double(value);
  if (g_variant_type_equal(type, G_VARIANT_TYPE_STRING) || g_variant_type_equal(type, G_VARIANT_TYPE_OBJECT_PATH)) {
    return std::string(g_variant_get_string(value, nullptr));
  }
  if (g_variant_type_equal(type, G_VARIANT_TYPE_STRING_ARRAY) ||
      g_variant_type_equal(type, G_VARIANT_TYPE_OBJECT_PATH_ARRAY)) {
    std::vector<std::string> out;
    GVariantIter iter;
    g_variant_iter_init(&iter, value);
    const gchar* text = nullptr;
    while (g_variant_iter_next(&iter, g_variant_type_equal(type, G_VARIANT_TYPE_STRING_ARRAY) ? "&s" : "&o", &text)) {
      out.emplace_back(text);
    }
    return out;
  }
  return MediaOtherValue{};
}

// The entries of an a{sv}.
MediaProperties media_properties(GVariant* dictionary) {
  MediaProperties out;
  GVariantIter iter;
  g_variant_iter_init(&iter, dictionary);
  const gchar* key = nullptr;
  GVariant* value = nullptr;
  while (g_variant_iter_next(&iter, "{&sv}", &key, &value)) {
    out[key] = media_value(value);
    g_variant_unref(value);
  }
  return out;
}

// One asynchronous call whose reply lands in `reply` or `error`. The call
// holds a share of the record until GDBus ends it, so a reader that stopped
// waiting may let go of its own.
struct PendingCall {
  Variant reply;
  GErrorOwner error;
  bool done = false;

  static std::shared_ptr<PendingCall> start(GDBusConnection* bus, const char* destination, const char* object,
                                            const char* interface, const char* method, GVariant* parameters,
                                            const char* reply_type, int timeout) {
    auto call = std::make_shared<PendingCall>();
    g_dbus_connection_call(bus, destination, object, interface, method, parameters, G_VARIANT_TYPE(reply_type),
                           G_DBUS_CALL_FLAGS_NO_AUTO_START, timeout, nullptr, &PendingCall::finished,
                           new std::shared_ptr<PendingCall>(call));
    return call;
  }

  static void finished(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<std::shared_ptr<PendingCall>> share(static_cast<std::shared_ptr<PendingCall>*>(data));
    PendingCall& call = **share;
    call.reply.reset(g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &call.error.error));
    call.done = true;
  }
};

// A player's properties and its desktop entry, asked together.
struct PlayerReads {
  std::shared_ptr<PendingCall> all;    // GetAll of the Player interface
  std::shared_ptr<PendingCall> entry;  // DesktopEntry of the root interface
};

PlayerReads start_player_reads(GDBusConnection* bus, const std::string& player, int timeout) {
  return {PendingCall::start(bus, player.c_str(), kObject, "org.freedesktop.DBus.Properties", "GetAll",
                             g_variant_new("(s)", kPlayerInterface), "(a{sv})", timeout),
          PendingCall::start(bus, player.c_str(), kObject, "org.freedesktop.DBus.Properties", "Get",
                             g_variant_new("(ss)", kRootInterface, "DesktopEntry"), "(v)", timeout)};
}

// The state the two replies give; the properties must have come.
Result<MediaPlayerState> state_from(const PendingCall& all, const PendingCall& entry) {
  if (!all.done) return fail(ErrorKind::timed_out, "GetAll: no answer in time");
  if (!all.reply) {
    // The kind GLib's code means, with GLib's own message.
    Error failure = gdbus_error(all.error.error, "GetAll");
    failure.message = all.error.message();
    return kiv::base::err(std::move(failure));
  }
  MediaPlayerState state;
  {
    Variant properties(g_variant_get_child_value(all.reply.get(), 0));
    state.player = media_properties(properties.get());
    GVariant* metadata = g_variant_lookup_value(properties.get(), "Metadata", G_VARIANT_TYPE_VARDICT);
    if (metadata) {
      state.metadata = media_properties(metadata);
      g_variant_unref(metadata);
    }
    state.player.erase("Metadata");
  }
  if (entry.done && entry.reply) {
    Variant value(g_variant_get_child_value(entry.reply.get(), 0));
    state.desktop_entry = media_value(value.get());
  }
  return state;
}

// A reference to the shared bus connection. GDBus connections are safe to
// use from several threads: calls are made on a reference without the
// lock, so one player that never answers holds up no other call.
class BusRef {
 public:
  explicit BusRef(GDBusConnection* bus) : bus_(G_DBUS_CONNECTION(g_object_ref(bus))) {}
  ~BusRef() {
    if (bus_) g_object_unref(bus_);
  }
  BusRef(BusRef&& other) noexcept : bus_(std::exchange(other.bus_, nullptr)) {}
  BusRef& operator=(BusRef&&) = delete;
  BusRef(const BusRef&) = delete;
  BusRef& operator=(const BusRef&) = delete;
  GDBusConnection* get() const { return bus_; }

 private:
  GDBusConnection* bus_;
};

// An address GDBus would act on by running a program (dbus-launch): refused.
bool starts_a_program(const std::string& address) {
  std::size_t start = 0;
  while (start <= address.size()) {
    std::size_t end = address.find(';', start);
    std::string_view entry = std::string_view(address).substr(start, end == std::string::npos ? end : end - start);
    if (entry.starts_with("autolaunch:")) return true;
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return false;
}

class MprisPlayers final : public MediaPlayers {
 public:
  explicit MprisPlayers(MprisOptions options) : options_(std::move(options)) {}
  ~MprisPlayers() override { drop(); }
  MprisPlayers(const MprisPlayers&) = delete;
  MprisPlayers& operator=(const MprisPlayers&) = delete;

  Result<std::vector<MediaPlayerName>> players() override {
    drop_prefetched();
    auto bus = shared_bus();
    if (!bus.ok()) return kiv::base::err(bus.error());
    auto listed = call(bus->get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "ListNames",
                       nullptr, "(as)");
    if (!listed.ok()) return fail(listed.error().kind, "D-Bus ListNames failed: " + listed.error().message);
    std::vector<std::string> names;
    {
      GVariantIter* iter = nullptr;
      g_variant_get(listed->get(), "(as)", &iter);
      const gchar* name = nullptr;
      while (g_variant_iter_next(iter, "&s", &name)) {
        if (std::string_view(name).starts_with(kMprisPrefix)) names.emplace_back(name);
      }
      g_variant_iter_free(iter);
    }
    std::sort(names.begin(), names.end());
    return read_names(bus->get(), names);
  }

  // The player's properties and its desktop entry, asked at once, unless the
  // listing just read them.
  Result<MediaPlayerState> state(const std::string& player) override {
    if (auto read = take_prefetched(player)) return state_from(*read->all, *read->entry);
    auto bus = shared_bus();
    if (!bus.ok()) return kiv::base::err(bus.error());
    GlibCallLoop loop;
    const PlayerReads reads = start_player_reads(bus->get(), player, gdbus_timeout_ms(options_.call_timeout));
    // GDBus ends every call at its own time limit; the margin only guards against a lost reply.
    loop.run_until([&] { return reads.all->done && reads.entry->done; },
                   std::chrono::steady_clock::now() + options_.call_timeout + std::chrono::milliseconds(500));
    return state_from(*reads.all, *reads.entry);
  }

  Status send(const std::string& player, MediaMethod method) override {
    drop_prefetched();
    auto bus = shared_bus();
    if (!bus.ok()) return kiv::base::err(bus.error());
    auto sent = call(bus->get(), player.c_str(), kObject, kPlayerInterface, media_method_name(method), nullptr, nullptr);
    if (!sent.ok()) return kiv::base::err(sent.error());
    return ok();
  }

 private:
  Result<BusRef> shared_bus() {
    std::lock_guard lock(mutex_);
    auto bus = connection();
    if (!bus.ok()) return kiv::base::err(bus.error());
    return BusRef(*bus);
  }

  // Under `mutex_`.
  Result<GDBusConnection*> connection() {
    if (connection_ && !g_dbus_connection_is_closed(connection_)) return connection_;
    drop();
    std::string problem;
    auto address = options_.bus_address ? options_.bus_address : environment("DBUS_SESSION_BUS_ADDRESS");
    if (!address) {
      if (auto runtime = environment("XDG_RUNTIME_DIR")) {
        std::string socket = *runtime + "/bus";
        struct stat info {};
        if (::stat(socket.c_str(), &info) == 0 && S_ISSOCK(info.st_mode)) address = "unix:path=" + socket;
      }
    }
    if (!address) {
      problem = "DBUS_SESSION_BUS_ADDRESS is not set and there is no bus socket under XDG_RUNTIME_DIR";
    } else if (starts_a_program(*address)) {
      // Nothing is run: an autolaunch address would start dbus-launch.
      problem = "the address " + *address + " asks to start a bus (autolaunch), which kiv does not do";
    } else {
      connection_ = connect_bus_bounded(*address, options_.call_timeout, problem, BusHello::sent);
    }
    if (!connection_) {
      return fail(ErrorKind::unavailable, "cannot connect to the D-Bus session bus: " + problem, kNoBusRecovery);
    }
    return connection_;
  }

  void drop() {
    if (!connection_) return;
    g_dbus_connection_close_sync(connection_, nullptr, nullptr);
    g_object_unref(connection_);
    connection_ = nullptr;
  }

  Result<Variant> call(GDBusConnection* bus, const char* destination, const char* object, const char* interface,
                       const char* method, GVariant* parameters, const char* reply_type) {
    GErrorOwner error;
    GVariant* reply = g_dbus_connection_call_sync(bus, destination, object, interface, method, parameters,
                                                  reply_type ? G_VARIANT_TYPE(reply_type) : nullptr,
                                                  G_DBUS_CALL_FLAGS_NO_AUTO_START,
                                                  gdbus_timeout_ms(options_.call_timeout), nullptr, &error.error);
    if (!reply) {
      // The kind GLib's code means, with GLib's own message: callers name the call.
      Error failure = gdbus_error(error.error, method);
      failure.message = error.message();
      return kiv::base::err(std::move(failure));
    }
    return Variant(reply);
  }

  // Owner, properties and desktop entry of every name, asked all at once so
  // that players which do not answer cost one time limit together, not one
  // each. The properties are kept for the state() read that follows.
  Result<std::vector<MediaPlayerName>> read_names(GDBusConnection* bus, const std::vector<std::string>& names) {
    GlibCallLoop loop;
    std::vector<std::shared_ptr<PendingCall>> owners;
    std::vector<PlayerReads> reads;
    const int timeout = gdbus_timeout_ms(options_.call_timeout);
    for (const auto& name : names) {
      owners.push_back(PendingCall::start(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                          "GetNameOwner", g_variant_new("(s)", name.c_str()), "(s)", timeout));
      reads.push_back(start_player_reads(bus, name, timeout));
    }
    auto all_done = [&] {
      auto done = [](const auto& call) { return call->done; };
      auto read = [](const PlayerReads& r) { return r.all->done && r.entry->done; };
      return std::all_of(owners.begin(), owners.end(), done) && std::all_of(reads.begin(), reads.end(), read);
    };
    // GDBus ends every call at its own time limit; the margin only guards against a lost reply.
    loop.run_until(all_done, std::chrono::steady_clock::now() + options_.call_timeout + std::chrono::milliseconds(500));

    std::vector<MediaPlayerName> out;
    for (std::size_t i = 0; i < names.size(); ++i) {
      MediaPlayerName entry;
      entry.bus_name = names[i];
      if (owners[i]->done && owners[i]->reply) {
        const gchar* owner = nullptr;
        g_variant_get(owners[i]->reply.get(), "(&s)", &owner);
        entry.unique_name = owner ? owner : "";
      }
      const PendingCall& all = *reads[i].all;
      if (!all.done) {
        entry.status_error = Error{ErrorKind::timed_out, "PlaybackStatus: no answer in time", {}};
      } else if (!all.reply) {
        entry.status_error = gdbus_error(all.error.error, "PlaybackStatus");
      } else {
        Variant properties(g_variant_get_child_value(all.reply.get(), 0));
        Variant status(g_variant_lookup_value(properties.get(), "PlaybackStatus", G_VARIANT_TYPE_STRING));
        if (status) {
          entry.playback_status = std::string(g_variant_get_string(status.get(), nullptr));
        } else {
          entry.status_error = Error{ErrorKind::failed, "PlaybackStatus is not a string", {}};
        }
      }
      if (all.done && reads[i].entry->done) keep_prefetched(entry, reads[i]);
      out.push_back(std::move(entry));
    }
    return out;
  }

  void keep_prefetched(const MediaPlayerName& name, const PlayerReads& read) {
    std::lock_guard lock(prefetched_mutex_);
    prefetched_[name.bus_name] = read;
    if (!name.unique_name.empty()) prefetched_[name.unique_name] = read;
  }

  // The reads the last listing made of `player` (a bus name or unique name),
  // each used once.
  std::optional<PlayerReads> take_prefetched(const std::string& player) {
    std::lock_guard lock(prefetched_mutex_);
    auto found = prefetched_.find(player);
    if (found == prefetched_.end()) return std::nullopt;
    PlayerReads read = found->second;
    std::erase_if(prefetched_, [&](const auto& kept) { return kept.second.all == read.all; });
    return read;
  }

  void drop_prefetched() {
    std::lock_guard lock(prefetched_mutex_);
    prefetched_.clear();
  }

  MprisOptions options_;
  std::mutex mutex_;
  // A listing's reads of each player, by bus name and by unique name, until
  // the next listing or command; a state() read takes its player's.
  std::mutex prefetched_mutex_;
  std::map<std::string, PlayerReads, std::less<>> prefetched_;
  GDBusConnection* connection_ = nullptr;
};

}  // namespace

std::unique_ptr<MediaPlayers> make_mpris_players(MprisOptions options) {
  return std::make_unique<MprisPlayers>(std::move(options));
}

}  // namespace kiv::platform::linux_x11
