#pragma once
// Mouse motions: the plan assembled from a MoveMouse request or from the
// packets of a StreamMouseMotion call, and its delivery under the input
// lock, the pointer moved from the blocking pool on schedule while started,
// progress and completed go out on the call.

#include <cstdint>
#include <functional>
#include <memory>
#include <variant>
#include <vector>

#include <boost/asio/io_context.hpp>

#include "blocking_pool.hpp"
#include "kiv/api/driver/v1/input.pb.h"
#include "kiv/driver_common/mouse.hpp"
#include "kiv/http/async_mutex.hpp"
#include "kiv/http/rpc_calls.hpp"
#include "kiv/network/runner_entries.hpp"
#include "status.hpp"

namespace kiv::runner {

namespace pb = kiv::api::driver::v1;
namespace dc = kiv::driver_common;

using MotionEvent = std::variant<pb::MouseMotionStarted, pb::MouseMotionProgress, pb::MouseMotionCompleted,
                                 pb::StreamMouseMotionAccepted, pb::MouseMotionCancelled>;

// The response side of one motion call.
class MotionSink {
 public:
  virtual ~MotionSink() = default;
  // `on_taken(false)` when the call is over.
  virtual void send(const MotionEvent& event, std::function<void(bool)> on_taken) = 0;
  virtual void finish(const Status& status) = 0;
  // Whether the client has left or the call has ended.
  virtual bool gone() const = 0;
  // Runs once when the client leaves (at once when it has), on any thread.
  virtual void on_gone(std::function<void()> callback) = 0;
};

std::shared_ptr<MotionSink> move_mouse_sink(
    kiv::http::rpc::ServerStreamCall<pb::MoveMouseRequest, pb::MoveMouseStreamResponse> call);
std::shared_ptr<MotionSink> stream_mouse_motion_sink(
    kiv::http::rpc::BidiCall<pb::StreamMouseMotionRequest, pb::StreamMouseMotionResponse> call);

// At most this many events handed to the call and not yet taken by flow
// control; the next one waits for a free place.
inline constexpr std::size_t kMotionChannelCapacity = 16;

// The bounded channel in front of a sink: `emit` answers whether the client
// is gone (nothing was sent then).
class MotionChannel : public std::enable_shared_from_this<MotionChannel> {
 public:
  MotionChannel(boost::asio::io_context& io, std::shared_ptr<MotionSink> sink);
  void emit(MotionEvent event, std::function<void(bool gone)> then);
  // Ends the call with `status` (OK for a plain end); later emits find the client gone.
  void finish(const Status& status);
  bool gone() const { return gone_; }

 private:
  void watch();
  void resume();

  boost::asio::io_context& io_;
  std::shared_ptr<MotionSink> sink_;
  std::size_t in_flight_ = 0;
  bool gone_ = false;
  bool finished_ = false;
  bool watching_ = false;
  std::function<void()> waiting_;  // the emit held back by a full channel
};

struct MotionDelivery {
  kiv::network::LocalDriver& driver;
  boost::asio::io_context& io;
  BlockingPool& pool;
  kiv::http::AsyncMutex lock;
};

Checked<dc::MouseCubicBezierSegment> mouse_segment_from_proto(const pb::MouseCubicBezierSegment& segment);
// The duration (absent: zero) and the rate, copied unchecked.
struct MouseTiming {
  kiv::base::Duration duration;
  std::uint32_t sample_rate_hz = 0;
};
Checked<MouseTiming> mouse_options_from_proto(const pb::MouseMotionOptions& options);
// The checks of MoveMouse, before any stream item.
Checked<dc::MouseMotionPlan> move_mouse_plan_from_proto(const pb::MoveMouseRequest& request);
// The plan of a StreamMouseMotion call at finish.
Checked<dc::MouseMotionPlan> mouse_motion_plan_from_parts(const pb::StreamMouseMotionBegin& begin,
                                                          std::vector<dc::MouseCubicBezierSegment> segments);

// Delivers `plan` (one task; nobody joins it) and ends the channel.
void run_mouse_motion(const MotionDelivery& delivery, dc::MouseMotionPlan plan, std::shared_ptr<MotionChannel> events);

// Reads StreamMouseMotion packets until the plan is complete (then delivers
// it), cancelled or refused.
using StreamReader =
    std::function<void(std::function<void(kiv::http::rpc::StreamItem<pb::StreamMouseMotionRequest>)>)>;
void collect_mouse_motion(const MotionDelivery& delivery, StreamReader read, std::shared_ptr<MotionChannel> events);

}  // namespace kiv::runner
