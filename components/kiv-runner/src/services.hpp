#pragma once
// The ten driver services of the Runner child over one LocalDriver, in
// registration order with their message limits.

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/io_context.hpp>

#include "blocking_pool.hpp"
#include "kiv/http/async_mutex.hpp"
#include "kiv/http/rpc.hpp"
#include "kiv/network/runner_entries.hpp"

namespace kiv::runner {

struct ServiceContext {
  kiv::network::LocalDriver& driver;
  boost::asio::io_context& io;
  BlockingPool& pool;
  BlockingPool& keyboard;            // the keyboard calls, one at a time
  kiv::http::AsyncMutex input_lock;  // held by screen-point clicks and motions
  std::thread::id main_thread;            // the only thread overlay work may run on
};

// Display, Window, Capture, TextRecognition, Input, Permission, Application,
// Accessibility, MediaControl, Overlay.
const std::vector<std::string>& driver_service_names();
std::vector<std::shared_ptr<kiv::http::rpc::ServiceServer>> driver_servers(const ServiceContext& context);

inline constexpr const char* kOverlayOffMainThread =
    "OverlayService must execute on the local-driver process main thread";

// `inner`'s methods and limits, each call refused with FAILED_PRECONDITION
// before its request is read when it does not run on `main_thread`.
std::shared_ptr<kiv::http::rpc::ServiceServer> on_main_thread_only(const kiv::http::rpc::ServiceServer& inner,
                                                                   std::thread::id main_thread);

}  // namespace kiv::runner
