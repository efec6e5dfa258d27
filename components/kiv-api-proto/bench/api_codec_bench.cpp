// Our strict decoder, JSON writer and JSON body reader against libprotobuf's
// ParseFromString, MessageToJsonString and JsonStringToMessage on the same
// inputs, in one run. Prints the medians and each ratio (ours / libprotobuf).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include <google/protobuf/util/json_util.h>

#include "kiv/api/daemon/v1/run.pb.h"
#include "kiv/api/daemon/v1/runner.pb.h"
#include "kiv/api/driver/v1/capture.pb.h"
#include "kiv/api_proto/codec.hpp"
#include "kiv/api_proto/json.hpp"

namespace {

namespace v1 = kiv::api::daemon::v1;

double median_ms(int runs, const std::function<void()>& body) {
  std::vector<double> times;
  body();  // warm-up
  for (int i = 0; i < runs; ++i) {
    auto start = std::chrono::steady_clock::now();
    body();
    times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

void report(const char* what, double ours, const char* peer, double theirs) {
  std::printf("%-44s ours %9.3f ms   %-22s %9.3f ms   ratio %.2f\n", what, ours, peer, theirs, ours / theirs);
}

v1::ListRunnersResponse runners() {
  v1::ListRunnersResponse response;
  for (int i = 0; i < 1000; ++i) {
    v1::Runner* r = response.add_runners();
    r->mutable_ref()->set_runner_id("runner-" + std::to_string(i));
    r->mutable_device()->set_device_id("device-local");
    r->mutable_runner_class()->set_runner_class("kiv.core.local");
    (*r->mutable_labels())["kiv.dev/platform"] = "DEVICE_PLATFORM_MACOS";
    (*r->mutable_labels())["team"] = "automation-" + std::to_string(i % 7);
    (*r->mutable_labels())["purpose"] = "benchmark";
    r->set_lifecycle(v1::RUNNER_LIFECYCLE_UNLESS_IDLE);
    r->mutable_idle_timeout()->set_seconds(30);
    r->set_phase(v1::RUNNER_PHASE_READY);
    r->mutable_created_at()->set_seconds(1735787045 + i);
    r->mutable_created_at()->set_nanos(120000000);
    r->set_process_id(4000 + static_cast<unsigned>(i));
    r->set_active_operations(static_cast<unsigned>(i % 3));
    r->mutable_idle_deadline()->set_seconds(1735787100 + i);
  }
  return response;
}

}  // namespace

int main() {
  const int runs = 31;
  auto list = runners();
  std::string list_bytes = list.SerializeAsString();

  kiv::api::driver::v1::CaptureDisplayResponse capture;
  capture.mutable_display()->set_display_id("0");
  capture.mutable_capture()->mutable_image()->set_width(1920);
  capture.mutable_capture()->mutable_image()->set_height(1080);
  capture.mutable_capture()->mutable_image()->set_data(std::string(1920u * 1080u * 4u, '\x5a'));
  capture.mutable_capture()->mutable_bounds()->set_width(1920);
  capture.mutable_capture()->mutable_bounds()->set_height(1080);
  std::string capture_bytes = capture.SerializeAsString();

  {
    v1::ListRunnersResponse out;
    double ours = median_ms(runs, [&] { (void)kiv::api_proto::decode(list_bytes, out); });
    double theirs = median_ms(runs, [&] { out.ParseFromString(list_bytes); });
    report("decode ListRunnersResponse (1,000 Runners)", ours, "ParseFromString", theirs);
    double ours_again = median_ms(runs, [&] { (void)kiv::api_proto::decode(list_bytes, out); });
    double theirs_again = median_ms(runs, [&] { out.ParseFromString(list_bytes); });
    report("decode ListRunnersResponse, second round", ours_again, "ParseFromString", theirs_again);
  }
  {
    kiv::api::driver::v1::CaptureDisplayResponse out;
    double ours = median_ms(runs, [&] { (void)kiv::api_proto::decode(capture_bytes, out); });
    double theirs = median_ms(runs, [&] { out.ParseFromString(capture_bytes); });
    report("decode CaptureDisplayResponse (1920x1080)", ours, "ParseFromString", theirs);
  }
  {
    std::string out;
    double ours = median_ms(runs, [&] {
      out.clear();
      (void)kiv::api_proto::json::write(list, out);
    });
    double theirs = median_ms(runs, [&] {
      out.clear();
      (void)google::protobuf::util::MessageToJsonString(list, &out);
    });
    report("JSON write ListRunnersResponse", ours, "MessageToJsonString", theirs);
  }
  {
    v1::CreateRunRequest request;
    for (int i = 0; i < 1000; ++i) request.add_devices()->set_device_id("device-" + std::to_string(i));
    for (int i = 0; i < 100; ++i) (*request.mutable_labels())["label-" + std::to_string(i)] = "value-" + std::to_string(i);
    std::string body;
    (void)google::protobuf::util::MessageToJsonString(request, &body);
    v1::CreateRunRequest out;
    double ours = median_ms(runs, [&] { (void)kiv::api_proto::json::read_body(body, out); });
    double theirs = median_ms(runs, [&] {
      out.Clear();
      (void)google::protobuf::util::JsonStringToMessage(body, &out);
    });
    report("JSON read CreateRunRequest (1,000 Devices)", ours, "JsonStringToMessage", theirs);
  }
  return 0;
}
