#include "desktop_services_proxies.hpp"

#include <atomic>
#include <functional>
#include <mutex>
#include <string_view>
#include <system_error>
#include <thread>
#include <type_traits>

namespace kiv::platform::linux_x11 {

namespace {

using kiv::text_recognition::TextRecognitionSource;
using kiv::text_recognition::TextRecognitionTable;

// The service, made once from the table on first use, else why there is none.
template <typename Service, typename Table = DesktopServicesTable>
class Deferred {
 public:
  using Source = Result<const Table*> (*)();
  using Maker = std::function<std::unique_ptr<Service>(const Table&)>;
  Deferred(Source source, Maker make) : source_(source), make_(std::move(make)) {}

  // Made under a lock rather than by std::call_once: what the making throws
  // (memory that runs out loading the module) must not unwind through the C
  // library's once-call, which the executable's own unwinder cannot pass and
  // ends the process. A making that threw is tried again by the next call.
  Result<Service*> get() {
    std::lock_guard lock(mutex_);
    if (!made_) {
      auto table = source_();
      if (!table.ok()) {
        failure_ = table.error();
      } else {
        service_ = make_(**table);
        if (!service_) failure_ = Error{ErrorKind::unavailable, "the services module made no service", ""};
      }
      made_ = true;
    }
    if (service_) return service_.get();
    return kiv::base::err(failure_);
  }

  // The service's answer to `method`, else the failure as that method's error.
  template <typename Method, typename... Args>
  auto call(Method method, const Args&... args) -> std::invoke_result_t<Method, Service*, const Args&...> {
    auto s = get();
    if (!s.ok()) return kiv::base::err(s.error());
    return ((*s)->*method)(args...);
  }

  // The same for reads that answer `empty` when they cannot read.
  template <typename Method, typename Empty, typename... Args>
  auto read(Empty empty, Method method, const Args&... args) -> std::invoke_result_t<Method, Service*, const Args&...> {
    auto s = get();
    if (!s.ok()) return empty;
    return ((*s)->*method)(args...);
  }

 private:
  Source source_;
  Maker make_;
  std::mutex mutex_;
  bool made_ = false;
  std::unique_ptr<Service> service_;
  Error failure_;
};

class AccessibilityProxy final : public Accessibility {
 public:
  AccessibilityProxy(DesktopServicesSource source, AtspiDesktop desktop)
      : service_(source, [desktop = std::move(desktop)](const DesktopServicesTable& table) {
          return table.make_accessibility(desktop);
        }) {}

  bool trusted() override { return service_.read(false, &Accessibility::trusted); }
  Result<std::vector<AxApplication>> applications() override { return service_.call(&Accessibility::applications); }
  Result<std::optional<AxApplication>> frontmost_application() override {
    return service_.call(&Accessibility::frontmost_application);
  }
  AxElement application_element(ProcessId pid) override {
    return service_.read(AxElement{}, &Accessibility::application_element, pid);
  }
  std::optional<AxElement> first_window(const AxElement& application) override {
    return service_.read(std::optional<AxElement>{}, &Accessibility::first_window, application);
  }
  std::vector<AxElement> children(const AxElement& element) override {
    return service_.read(std::vector<AxElement>{}, &Accessibility::children, element);
  }
  AxAttributes attributes(const AxElement& element) override {
    return service_.read(AxAttributes{}, &Accessibility::attributes, element);
  }
  Status set_focused(const AxElement& element) override { return service_.call(&Accessibility::set_focused, element); }
  Result<std::vector<std::string>> action_names(const AxElement& element) override {
    return service_.call(&Accessibility::action_names, element);
  }
  Status perform_action(const AxElement& element, const std::string& action) override {
    return service_.call(&Accessibility::perform_action, element, action);
  }
  Result<std::vector<std::string>> attribute_names(const AxElement& element) override {
    return service_.call(&Accessibility::attribute_names, element);
  }
  Result<std::optional<std::int64_t>> child_count(const AxElement& element, AxChildList list) override {
    return service_.call(&Accessibility::child_count, element, list);
  }

 private:
  Deferred<Accessibility> service_;
};

class ApprovalProxy final : public Approval {
 public:
  ApprovalProxy(DesktopServicesSource source, std::optional<std::string> display_name,
                std::chrono::milliseconds notice_connect_timeout)
      : service_(source, [display_name = std::move(display_name), notice_connect_timeout](const DesktopServicesTable& table) {
          return table.make_approval(display_name, notice_connect_timeout);
        }) {}

  ApprovalAnswer request(const std::string& reason, std::chrono::milliseconds timeout) override {
    auto s = service_.get();
    if (!s.ok()) return ApprovalAnswer{ApprovalOutcome::unavailable, s.error().message};
    return (*s)->request(reason, timeout);
  }

 private:
  Deferred<Approval> service_;
};

class ClickWatchProxy final : public ClickWatch {
 public:
  ClickWatchProxy(DesktopServicesSource source, std::optional<std::string> display_name,
                  std::chrono::milliseconds connect_timeout)
      : service_(source, [display_name = std::move(display_name), connect_timeout](const DesktopServicesTable& table) {
          return table.make_click_watch(display_name, connect_timeout);
        }) {}

  Result<std::optional<ObservedPress>> teach(const std::string& prompt, std::chrono::milliseconds timeout) override {
    return service_.call(&ClickWatch::teach, prompt, timeout);
  }

 private:
  Deferred<ClickWatch> service_;
};

// Whether the loader's text says the module's libraries found no room to
// be mapped (an address-space limit, or the machine's memory).
bool mapping_failed(std::string_view text) {
  for (std::string_view sign : {"failed to map segment", "cannot map zero-fill pages", "Cannot allocate memory"}) {
    if (text.find(sign) != std::string_view::npos) return true;
  }
  return false;
}

class TextRecognitionProxy final : public TextRecognition {
 public:
  explicit TextRecognitionProxy(TextRecognitionSource source)
      : service_(source, [](const TextRecognitionTable& table) { return table.make_text_recognition(); }) {}
  ~TextRecognitionProxy() override {
    if (preparing_.joinable()) preparing_.join();
  }
  TextRecognitionProxy(const TextRecognitionProxy&) = delete;
  TextRecognitionProxy& operator=(const TextRecognitionProxy&) = delete;

  Result<std::vector<TextObservation>> recognize(const RgbaImage& image,
                                                 const TextRecognitionOptions& options) override {
    auto read = service_.call(&TextRecognition::recognize, image, options);
    if (!read.ok() && mapping_failed(read.error().message)) {
      return fail(ErrorKind::failed, "text recognition ran out of memory loading its module: " + read.error().message,
                  "give kiv more memory (raise the address-space limit, ulimit -v)");
    }
    return read;
  }

  // The module loads on a thread of its own, which then has the service
  // prepare; a recognition meanwhile waits for the module only. While the
  // module is still loading, a later preparation is left out.
  void prepare(const TextRecognitionOptions& options) override {
    std::lock_guard lock(preparing_mutex_);
    if (preparing_.joinable()) {
      if (!prepared_) return;
      preparing_.join();
    }
    prepared_ = false;
    try {
      preparing_ = std::thread([this, options] {
        // Memory that runs out while the module loads (a screen is captured
        // meanwhile) leaves the loading to the recognition, which says why.
        try {
          if (auto service = service_.get(); service.ok()) (*service)->prepare(options);
        } catch (...) {
        }
        prepared_ = true;
      });
    } catch (...) {
      // no thread now: the recognition loads what it needs itself
    }
  }

 private:
  Deferred<TextRecognition, TextRecognitionTable> service_;
  std::mutex preparing_mutex_;
  std::thread preparing_;
  std::atomic<bool> prepared_{false};
};

class MediaPlayersProxy final : public MediaPlayers {
 public:
  explicit MediaPlayersProxy(MediaServicesSource source)
      : service_(source, [](const MediaServicesTable& table) { return table.make_media_players(); }) {}

  Result<std::vector<MediaPlayerName>> players() override { return service_.call(&MediaPlayers::players); }
  Result<MediaPlayerState> state(const std::string& player) override {
    return service_.call(&MediaPlayers::state, player);
  }
  Status send(const std::string& player, MediaMethod method) override {
    return service_.call(&MediaPlayers::send, player, method);
  }

 private:
  Deferred<MediaPlayers, MediaServicesTable> service_;
};

}  // namespace

std::unique_ptr<Accessibility> make_accessibility_proxy(DesktopServicesSource source, AtspiDesktop desktop) {
  return std::make_unique<AccessibilityProxy>(source, std::move(desktop));
}

std::unique_ptr<Approval> make_approval_proxy(DesktopServicesSource source, std::optional<std::string> display_name,
                                              std::chrono::milliseconds notice_connect_timeout) {
  return std::make_unique<ApprovalProxy>(source, std::move(display_name), notice_connect_timeout);
}

std::unique_ptr<ClickWatch> make_click_watch_proxy(DesktopServicesSource source,
                                                   std::optional<std::string> display_name,
                                                   std::chrono::milliseconds connect_timeout) {
  return std::make_unique<ClickWatchProxy>(source, std::move(display_name), connect_timeout);
}

std::unique_ptr<TextRecognition> make_text_recognition_proxy(kiv::text_recognition::TextRecognitionSource source) {
  return std::make_unique<TextRecognitionProxy>(source);
}

std::unique_ptr<MediaPlayers> make_media_players_proxy(MediaServicesSource source) {
  return std::make_unique<MediaPlayersProxy>(source);
}

}  // namespace kiv::platform::linux_x11
