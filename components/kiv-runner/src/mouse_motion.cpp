#include "mouse_motion.hpp"

#include <chrono>
#include <cmath>
#include <optional>
#include <string>

#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>

#include "input_conversions.hpp"

namespace kiv::runner {

namespace {

using kiv::base::err;
namespace rpc = kiv::http::rpc;

template <typename Response>
Response message_of(const MotionEvent& event) {
  Response response;
  std::visit(
      [&response](const auto& item) {
        using Item = std::decay_t<decltype(item)>;
        if constexpr (std::is_same_v<Item, pb::MouseMotionStarted>) *response.mutable_started() = item;
        else if constexpr (std::is_same_v<Item, pb::MouseMotionProgress>) *response.mutable_progress() = item;
        else if constexpr (std::is_same_v<Item, pb::MouseMotionCompleted>) *response.mutable_completed() = item;
        else if constexpr (requires { response.mutable_accepted(); }) {
          if constexpr (std::is_same_v<Item, pb::StreamMouseMotionAccepted>) *response.mutable_accepted() = item;
          else *response.mutable_cancelled() = item;
        }
      },
      event);
  return response;
}

template <typename Call, typename Response>
class CallSink final : public MotionSink {
 public:
  explicit CallSink(Call call) : call_(std::move(call)) {}
  void send(const MotionEvent& event, std::function<void(bool)> on_taken) override {
    call_.send(message_of<Response>(event), std::move(on_taken));
  }
  void finish(const Status& status) override { call_.finish(status); }
  bool gone() const override { return call_.finished() || call_.call()->cancellation()->cancelled(); }
  void on_gone(std::function<void()> callback) override { call_.cancellation().on_cancel(std::move(callback)); }

 private:
  Call call_;
};

pb::ScreenPoint screen_point(const dc::Point& point) {
  pb::ScreenPoint out;
  out.set_x(point.x);
  out.set_y(point.y);
  return out;
}

bool finite(double x, double y) { return std::isfinite(x) && std::isfinite(y); }

dc::CurvePoint curve_point(const pb::MouseCurvePoint& point) { return {point.x(), point.y()}; }

Checked<dc::MouseStart> mouse_start_from_proto(const pb::MouseStart& start) {
  switch (start.source_case()) {
    case pb::MouseStart::kPoint:
      if (!finite(start.point().x(), start.point().y())) return err(invalid("point coordinates must be finite"));
      return dc::MouseStart{dc::MouseStart::Point{dc::ScreenPoint{{start.point().x(), start.point().y()}}}};
    case pb::MouseStart::kCurrent: return dc::MouseStart{dc::MouseStart::Current{}};
    case pb::MouseStart::SOURCE_NOT_SET: break;
  }
  return err(invalid("mouse start source is required"));
}

// One motion's delivery; it keeps itself alive through its pending steps.
class MotionTask : public std::enable_shared_from_this<MotionTask> {
 public:
  MotionTask(const MotionDelivery& delivery, dc::MouseMotionPlan plan, std::shared_ptr<MotionChannel> events)
      : delivery_(delivery), plan_(std::move(plan)), events_(std::move(events)), timer_(delivery.io) {}

  void start() {
    delivery_.lock.lock([self = shared_from_this()](kiv::http::AsyncMutex::Guard guard) {
      self->guard_ = std::move(guard);
      self->resolve_start();
    });
  }

 private:
  void resolve_start() {
    if (const auto* point = std::get_if<dc::MouseStart::Point>(&plan_.start.kind)) {
      plan_samples(point->point.point);
      return;
    }
    auto& driver = delivery_.driver;
    delivery_.pool.run<kiv::network::DriverResult<dc::Point>>(
        [&driver] { return driver.current_position(); },
        [self = shared_from_this()](kiv::base::Result<kiv::network::DriverResult<dc::Point>, std::string> read) {
          if (!read) return self->stop(Status::with(Code::internal, "mouse position task failed: " + read.error()));
          if (!*read) return self->stop(driver_status(read->error()));
          self->plan_samples(**read);
        });
  }

  void plan_samples(dc::Point start) {
    auto samples = plan_.samples(start);
    if (!samples) return stop(driver_status(samples.error()));
    samples_ = std::move(*samples);
    pb::MouseMotionStarted started;
    *started.mutable_resolved_start() = screen_point(start);
    started.set_planned_sample_count(static_cast<std::uint32_t>(samples_.size()));
    *started.mutable_duration() = duration_to_proto(plan_.duration);
    events_->emit(std::move(started), [self = shared_from_this()](bool gone) {
      if (gone) return self->stop(Status{});
      self->begun_ = std::chrono::steady_clock::now();
      self->next();
    });
  }

  void next() {
    if (index_ >= samples_.size()) return complete();
    // Overdue samples are skipped, never the last.
    auto elapsed = std::chrono::steady_clock::now() - begun_;
    while (index_ + 1 < samples_.size() && samples_[index_ + 1].scheduled_elapsed.to_chrono() <= elapsed) ++index_;
    timer_.expires_at(begun_ + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                   samples_[index_].scheduled_elapsed.to_chrono()));
    timer_.async_wait([self = shared_from_this()](const boost::system::error_code&) { self->move(); });
  }

  void move() {
    auto& driver = delivery_.driver;
    dc::Point point = samples_[index_].point;
    delivery_.pool.run<kiv::network::DriverResult<dc::InputActionResult>>(
        [&driver, point] { return driver.move_to(point.x, point.y); },
        [self = shared_from_this()](kiv::base::Result<kiv::network::DriverResult<dc::InputActionResult>, std::string> moved) {
          if (!moved) return self->stop(Status::with(Code::internal, "mouse delivery task failed: " + moved.error()));
          if (!*moved) return self->stop(driver_status(moved->error()));
          self->last_ = std::move(**moved);
          self->progress();
        });
  }

  void progress() {
    const auto& sample = samples_[index_];
    pb::MouseMotionProgress progress;
    progress.set_sample_index(static_cast<std::uint32_t>(index_));
    *progress.mutable_point() = screen_point(sample.point);
    *progress.mutable_scheduled_elapsed() = duration_to_proto(sample.scheduled_elapsed);
    events_->emit(std::move(progress), [self = shared_from_this()](bool gone) {
      if (gone) return self->stop(Status{});
      ++self->index_;
      self->next();
    });
  }

  void complete() {
    if (!last_) return stop(Status::with(Code::internal, "mouse motion completed without delivery evidence"));
    auto action = input_action_to_proto(*last_);
    if (!action) return stop(std::move(action).error());
    pb::MouseMotionCompleted completed;
    *completed.mutable_point() = screen_point(samples_.back().point);
    *completed.mutable_action() = std::move(*action);
    events_->emit(std::move(completed), [self = shared_from_this()](bool) { self->stop(Status{}); });
  }

  // Ends the call (OK unless `status` says otherwise) and frees the lock.
  void stop(const Status& status) {
    events_->finish(status);
    guard_.release();
  }

  MotionDelivery delivery_;
  dc::MouseMotionPlan plan_;
  std::shared_ptr<MotionChannel> events_;
  boost::asio::steady_timer timer_;
  kiv::http::AsyncMutex::Guard guard_;
  std::vector<dc::MouseMotionSample> samples_;
  std::size_t index_ = 0;
  std::chrono::steady_clock::time_point begun_;
  std::optional<dc::InputActionResult> last_;
};

// The packets of one StreamMouseMotion call until finish, cancel or a refusal.
class MotionCollector : public std::enable_shared_from_this<MotionCollector> {
 public:
  MotionCollector(const MotionDelivery& delivery, StreamReader read, std::shared_ptr<MotionChannel> events)
      : delivery_(delivery), read_(std::move(read)), events_(std::move(events)) {}

  void next() {
    read_([self = shared_from_this()](rpc::StreamItem<pb::StreamMouseMotionRequest> item) {
      self->on_item(std::move(item));
    });
  }

 private:
  using Item = rpc::StreamItem<pb::StreamMouseMotionRequest>;

  void on_item(Item item) {
    if (item.kind == Item::Kind::end) return refuse(invalid("moveMouse stream ended before finish or cancel"));
    if (item.kind == Item::Kind::status) return refuse(item.status);
    auto& request = item.message;
    switch (request.event_case()) {
      case pb::StreamMouseMotionRequest::kBegin:
        if (begin_) return refuse(invalid("moveMouse begin must be the first and only begin event"));
        begin_ = std::move(*request.mutable_begin());
        return accept();
      case pb::StreamMouseMotionRequest::kAppend: {
        if (!begin_) return refuse(invalid("moveMouse append requires begin"));
        const auto& append = request.append();
        if (append.sequence() != next_sequence_)
          return refuse(invalid("moveMouse append sequence must be " + std::to_string(next_sequence_)));
        if (segments_.size() + static_cast<std::size_t>(append.segments_size()) > dc::MouseMotionPlan::kMaxSegments)
          return refuse(invalid("moveMouse curve has too many segments"));
        for (const auto& segment : append.segments()) {
          auto converted = mouse_segment_from_proto(segment);
          if (!converted) return refuse(std::move(converted).error());
          segments_.push_back(*converted);
        }
        ++next_sequence_;
        return accept();
      }
      case pb::StreamMouseMotionRequest::kFinish: {
        if (!begin_) return refuse(invalid("moveMouse finish requires begin"));
        auto plan = mouse_motion_plan_from_parts(*begin_, std::move(segments_));
        if (!plan) return refuse(std::move(plan).error());
        // The request stream is not read any more.
        return run_mouse_motion(delivery_, std::move(*plan), events_);
      }
      case pb::StreamMouseMotionRequest::kCancel:
        if (!begin_) return refuse(invalid("moveMouse cancel requires begin"));
        return events_->emit(pb::MouseMotionCancelled{}, [events = events_](bool) { events->finish(Status{}); });
      case pb::StreamMouseMotionRequest::EVENT_NOT_SET: break;
    }
    refuse(invalid("moveMouse event is required"));
  }

  void accept() {
    pb::StreamMouseMotionAccepted accepted;
    accepted.set_next_sequence(next_sequence_);
    events_->emit(std::move(accepted), [self = shared_from_this()](bool gone) {
      if (gone) return self->refuse(Status::with(Code::cancelled, "moveMouse client disconnected"));
      self->next();
    });
  }

  void refuse(const Status& status) { events_->finish(status); }

  MotionDelivery delivery_;
  StreamReader read_;
  std::shared_ptr<MotionChannel> events_;
  std::optional<pb::StreamMouseMotionBegin> begin_;
  std::vector<dc::MouseCubicBezierSegment> segments_;
  std::uint32_t next_sequence_ = 0;
};

}  // namespace

std::shared_ptr<MotionSink> move_mouse_sink(rpc::ServerStreamCall<pb::MoveMouseRequest, pb::MoveMouseStreamResponse> call) {
  using Call = rpc::ServerStreamCall<pb::MoveMouseRequest, pb::MoveMouseStreamResponse>;
  return std::make_shared<CallSink<Call, pb::MoveMouseStreamResponse>>(std::move(call));
}

std::shared_ptr<MotionSink> stream_mouse_motion_sink(
    rpc::BidiCall<pb::StreamMouseMotionRequest, pb::StreamMouseMotionResponse> call) {
  using Call = rpc::BidiCall<pb::StreamMouseMotionRequest, pb::StreamMouseMotionResponse>;
  return std::make_shared<CallSink<Call, pb::StreamMouseMotionResponse>>(std::move(call));
}

MotionChannel::MotionChannel(boost::asio::io_context& io, std::shared_ptr<MotionSink> sink)
    : io_(io), sink_(std::move(sink)) {}

void MotionChannel::watch() {
  if (watching_) return;
  watching_ = true;
  // The client's leaving may be told on another thread: noted on the loop.
  sink_->on_gone([weak = weak_from_this(), &io = io_] {
    boost::asio::post(io, [weak] {
      if (auto self = weak.lock()) {
        self->gone_ = true;
        self->resume();
      }
    });
  });
}

void MotionChannel::emit(MotionEvent event, std::function<void(bool gone)> then) {
  watch();
  if (gone_ || finished_ || sink_->gone()) return then(true);
  if (in_flight_ >= kMotionChannelCapacity) {
    waiting_ = [self = shared_from_this(), event = std::move(event), then = std::move(then)]() mutable {
      self->emit(std::move(event), std::move(then));
    };
    return;
  }
  ++in_flight_;
  sink_->send(event, [weak = weak_from_this(), &io = io_](bool taken) {
    boost::asio::post(io, [weak, taken] {
      auto self = weak.lock();
      if (!self) return;
      --self->in_flight_;
      if (!taken) self->gone_ = true;
      self->resume();
    });
  });
  then(false);
}

void MotionChannel::resume() {
  if (!waiting_) return;
  auto waiting = std::move(waiting_);
  waiting_ = nullptr;
  waiting();
}

void MotionChannel::finish(const Status& status) {
  if (finished_) return;
  finished_ = true;
  sink_->finish(status);
  resume();
}

Checked<dc::MouseCubicBezierSegment> mouse_segment_from_proto(const pb::MouseCubicBezierSegment& segment) {
  if (!segment.has_control_1()) return err(invalid("segment.control_1 is required"));
  if (!segment.has_control_2()) return err(invalid("segment.control_2 is required"));
  if (!segment.has_end()) return err(invalid("segment.end is required"));
  return dc::MouseCubicBezierSegment{curve_point(segment.control_1()), curve_point(segment.control_2()),
                                     curve_point(segment.end())};
}

Checked<MouseTiming> mouse_options_from_proto(const pb::MouseMotionOptions& options) {
  auto duration = optional_duration_from_proto(options.has_duration() ? &options.duration() : nullptr,
                                               "mouse options.duration");
  if (!duration) return err(std::move(duration).error());
  return MouseTiming{*duration, options.sample_rate_hz()};
}

Checked<dc::MouseMotionPlan> move_mouse_plan_from_proto(const pb::MoveMouseRequest& request) {
  if (!request.has_plan()) return err(invalid("plan is required"));
  const auto& plan = request.plan();
  if (!plan.has_curve()) return err(invalid("plan.curve is required"));
  if (!plan.has_start()) return err(invalid("plan.start is required"));
  auto start = mouse_start_from_proto(plan.start());
  if (!start) return err(std::move(start).error());
  if (!plan.curve().has_start()) return err(invalid("plan.curve.start is required"));
  dc::MouseMotionPlan out;
  out.start = std::move(*start);
  out.curve.start = curve_point(plan.curve().start());
  for (const auto& segment : plan.curve().segments()) {
    auto converted = mouse_segment_from_proto(segment);
    if (!converted) return err(std::move(converted).error());
    out.curve.segments.push_back(*converted);
  }
  if (!plan.has_mapping()) return err(invalid("plan.mapping is required"));
  out.mapping = dc::MouseMapping{plan.mapping().width(), plan.mapping().height()};
  if (!plan.has_options()) return err(invalid("plan.options is required"));
  auto timing = mouse_options_from_proto(plan.options());
  if (!timing) return err(std::move(timing).error());
  out.duration = timing->duration;
  out.sample_rate_hz = timing->sample_rate_hz;
  return out;
}

Checked<dc::MouseMotionPlan> mouse_motion_plan_from_parts(const pb::StreamMouseMotionBegin& begin,
                                                          std::vector<dc::MouseCubicBezierSegment> segments) {
  if (!begin.has_start()) return err(invalid("begin.start is required"));
  auto start = mouse_start_from_proto(begin.start());
  if (!start) return err(std::move(start).error());
  if (!begin.has_curve_start()) return err(invalid("begin.curve_start is required"));
  if (!begin.has_mapping()) return err(invalid("begin.mapping is required"));
  if (!begin.has_options()) return err(invalid("begin.options is required"));
  auto timing = mouse_options_from_proto(begin.options());
  if (!timing) return err(std::move(timing).error());
  dc::MouseMotionPlan out;
  out.start = std::move(*start);
  out.curve.start = curve_point(begin.curve_start());
  out.curve.segments = std::move(segments);
  out.mapping = dc::MouseMapping{begin.mapping().width(), begin.mapping().height()};
  out.duration = timing->duration;
  out.sample_rate_hz = timing->sample_rate_hz;
  return out;
}

void run_mouse_motion(const MotionDelivery& delivery, dc::MouseMotionPlan plan, std::shared_ptr<MotionChannel> events) {
  std::make_shared<MotionTask>(delivery, std::move(plan), std::move(events))->start();
}

void collect_mouse_motion(const MotionDelivery& delivery, StreamReader read, std::shared_ptr<MotionChannel> events) {
  std::make_shared<MotionCollector>(delivery, std::move(read), std::move(events))->next();
}

}  // namespace kiv::runner
