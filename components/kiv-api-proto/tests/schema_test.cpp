// The schema as the stored set carries it: documentation on every element,
// the method options, reserved numbers and the file conventions.
#include <functional>
#include <map>
#include <set>

#include <gtest/gtest.h>
#include <google/protobuf/descriptor.pb.h>
#include <google/protobuf/unknown_field_set.h>

#include "kiv/api_proto/descriptor_set.hpp"

namespace kiv::api_proto {
namespace {

namespace gp = google::protobuf;

gp::FileDescriptorSet stored() {
  gp::FileDescriptorSet set;
  std::string_view bytes = stored_descriptor_set();
  EXPECT_TRUE(set.ParseFromArray(bytes.data(), static_cast<int>(bytes.size())));
  return set;
}

bool is_kiv(const gp::FileDescriptorProto& file) { return file.name().rfind("kiv/", 0) == 0; }

using Path = std::vector<int>;

// Paths of every element that needs a leading comment, with a label.
void message_paths(const gp::DescriptorProto& m, Path path, const std::string& name,
                   std::vector<std::pair<Path, std::string>>& out) {
  if (m.options().map_entry()) return;  // written by protoc for map fields
  out.emplace_back(path, name);
  for (int i = 0; i < m.field_size(); ++i) {
    Path p = path;
    p.insert(p.end(), {2, i});
    out.emplace_back(p, name + "." + m.field(i).name());
  }
  for (int i = 0; i < m.nested_type_size(); ++i) {
    Path p = path;
    p.insert(p.end(), {3, i});
    message_paths(m.nested_type(i), p, name + "." + m.nested_type(i).name(), out);
  }
  for (int i = 0; i < m.enum_type_size(); ++i) {
    ADD_FAILURE() << "nested enums are not expected in " << name;
  }
}

TEST(Schema, EveryElementOfEveryKivFileIsDocumented) {
  const gp::FileDescriptorSet set = stored();
  for (const auto& file : set.file()) {
    if (!is_kiv(file)) continue;
    ASSERT_TRUE(file.has_source_code_info()) << file.name();
    std::set<Path> documented;
    for (const auto& location : file.source_code_info().location()) {
      if (!location.leading_comments().empty()) documented.insert(Path(location.path().begin(), location.path().end()));
    }
    std::vector<std::pair<Path, std::string>> wanted;
    for (int i = 0; i < file.message_type_size(); ++i) message_paths(file.message_type(i), {4, i}, file.message_type(i).name(), wanted);
    for (int i = 0; i < file.enum_type_size(); ++i) {
      wanted.emplace_back(Path{5, i}, file.enum_type(i).name());
      for (int v = 0; v < file.enum_type(i).value_size(); ++v)
        wanted.emplace_back(Path{5, i, 2, v}, file.enum_type(i).value(v).name());
    }
    for (int i = 0; i < file.service_size(); ++i) {
      wanted.emplace_back(Path{6, i}, file.service(i).name());
      for (int m = 0; m < file.service(i).method_size(); ++m)
        wanted.emplace_back(Path{6, i, 2, m}, file.service(i).method(m).name());
    }
    for (int i = 0; i < file.extension_size(); ++i) wanted.emplace_back(Path{7, i}, file.extension(i).name());
    for (const auto& [path, label] : wanted) EXPECT_TRUE(documented.count(path)) << file.name() << ": " << label;

    // The header comment ahead of `syntax` (path 12), except on the transport file.
    bool experimental = false;
    for (const auto& location : file.source_code_info().location()) {
      if (location.path_size() == 1 && location.path(0) == 12 &&
          location.leading_comments().find("EXPERIMENTAL / UNSTABLE") != std::string::npos)
        experimental = true;
    }
    EXPECT_EQ(experimental, file.name() != "kiv/api/transport/websocket/v1/websocket.proto") << file.name();
    EXPECT_EQ(file.syntax(), "proto3") << file.name();
    EXPECT_FALSE(file.has_options()) << file.name();
  }
}

std::string lower_camel(const std::string& name) {
  std::string out;
  bool upper = false;
  for (char c : name) {
    if (c == '_') {
      upper = true;
    } else {
      out.push_back(upper ? static_cast<char>(std::toupper(static_cast<unsigned char>(c))) : c);
      upper = false;
    }
  }
  return out;
}

TEST(Schema, NoFieldNamesItsOwnJsonName) {
  const gp::FileDescriptorSet set = stored();
  for (const auto& file : set.file()) {
    if (!is_kiv(file)) continue;
    std::function<void(const gp::DescriptorProto&)> visit = [&](const gp::DescriptorProto& m) {
      for (const auto& f : m.field()) EXPECT_EQ(f.json_name(), lower_camel(f.name())) << m.name() << "." << f.name();
      for (const auto& n : m.nested_type()) visit(n);
    };
    for (const auto& m : file.message_type()) visit(m);
  }
}

// The options of each method as "key=value" words in their order on the wire.
std::vector<std::string> option_words(const gp::MethodDescriptorProto& method) {
  std::vector<std::string> words;
  // Through the bytes, so that known and unknown extensions read alike.
  gp::UnknownFieldSet unknown;
  EXPECT_TRUE(unknown.ParseFromString(method.options().SerializeAsString()));
  for (int i = 0; i < unknown.field_count(); ++i) {
    const auto& field = unknown.field(i);
    if (field.type() == gp::UnknownField::TYPE_VARINT) {
      words.push_back(std::to_string(field.number()) + "=" + std::to_string(field.varint()));
    } else if (field.type() == gp::UnknownField::TYPE_LENGTH_DELIMITED) {
      gp::UnknownFieldSet rule;
      EXPECT_TRUE(rule.ParseFromString(field.length_delimited()));
      std::string text = std::to_string(field.number()) + "={";
      for (int r = 0; r < rule.field_count(); ++r) {
        text += std::to_string(rule.field(r).number()) + ":" + rule.field(r).length_delimited() + ";";
      }
      words.push_back(text + "}");
    } else {
      words.push_back(std::to_string(field.number()) + "=?");
    }
  }
  return words;
}

TEST(Schema, DaemonMethodsCarryTheirRouteAndDriverMethodsTheirAnnotations) {
  const std::map<std::string, std::string> routes = {
      {"Check", "2:/health;"},
      {"ListApiNamespaces", "2:/apis;"},
      {"GetApiNamespace", "2:/apis/{namespace};"},
      {"GetApiGroupVersion", "2:/apis/{namespace}/{group}/{version};"},
      {"ListDevices", "2:/apis/kiv/daemon/v1/devices;"},
      {"GetDevice", "4:/apis/kiv/daemon/v1/devices:get;7:*;"},
      {"CreatePairingToken", "4:/apis/kiv/daemon/v1/pairing/tokens;7:*;"},
      {"PairDevice", "4:/apis/kiv/daemon/v1/pairing/devices;7:*;"},
      {"RevokeDeviceCredential", "4:/apis/kiv/daemon/v1/pairing/credentials/revoke;7:*;"},
      {"SetPairedDeviceEnabled", "4:/apis/kiv/daemon/v1/pairing/devices/enabled;7:*;"},
      {"UnpairDevice", "4:/apis/kiv/daemon/v1/pairing/devices/unpair;7:*;"},
      {"CreateRun", "4:/apis/kiv/runtime/v1/runs;7:*;"},
      {"ListRuns", "2:/apis/kiv/runtime/v1/runs;"},
      {"GetRun", "4:/apis/kiv/runtime/v1/runs:get;7:*;"},
      {"StopRun", "4:/apis/kiv/runtime/v1/runs:stop;7:*;"},
      {"CreateRunner", "4:/apis/kiv/runtime/v1/runners;7:*;"},
      {"ListRunners", "2:/apis/kiv/runtime/v1/runners;"},
      {"GetRunner", "4:/apis/kiv/runtime/v1/runners:get;7:*;"},
      {"DeleteRunner", "4:/apis/kiv/runtime/v1/runners:delete;7:*;"},
      {"ListRunnerClasses", "4:/apis/kiv/runtime/v1/runnerclasses:list;7:*;"},
      {"GetRunnerClass", "4:/apis/kiv/runtime/v1/runnerclasses:get;7:*;"},
  };
  const std::set<std::string> read_only = {"ListDisplays",   "ListWindows",    "ResolveWindow",   "CaptureWindow",
                                           "CaptureDisplay", "CaptureRegion",  "RecognizeText",   "FindWindowText",
                                           "FindDisplayText", "ProbePermissions", "GetNowPlaying"};
  const std::set<std::string> mutation = {"ShowOverlay", "RemoveOverlay"};
  int daemon = 0, driver = 0, inputs = 0;
  const gp::FileDescriptorSet set = stored();
  for (const auto& file : set.file()) {
    if (!is_kiv(file)) continue;
    bool daemon_file = file.package() == "kiv.api.daemon.v1";
    for (const auto& service : file.service()) {
      for (const auto& method : service.method()) {
        auto words = option_words(method);
        if (daemon_file) {
          ++daemon;
          ASSERT_EQ(words.size(), 1u) << method.name();
          EXPECT_EQ(words[0], "72295728={" + routes.at(method.name()) + "}") << method.name();
        } else {
          ++driver;
          std::string effect = read_only.count(method.name()) ? "1" : mutation.count(method.name()) ? "2" : "3";
          if (effect == "3") ++inputs;
          EXPECT_EQ(words, (std::vector<std::string>{"51001=1", "51002=" + effect})) << method.name();
        }
      }
    }
  }
  EXPECT_EQ(daemon, 21);
  EXPECT_EQ(driver, 29);
  EXPECT_EQ(inputs, 16);
}

TEST(Schema, RemovedFieldsStayReserved) {
  std::map<std::string, std::pair<std::vector<int>, std::vector<std::string>>> reserved;
  std::set<std::string> driver_requests;
  const gp::FileDescriptorSet set = stored();
  for (const auto& file : set.file()) {
    if (!is_kiv(file)) continue;
    for (const auto& m : file.message_type()) {
      std::vector<int> numbers;
      for (const auto& range : m.reserved_range())
        for (int n = range.start(); n < range.end(); ++n) numbers.push_back(n);
      std::vector<std::string> names(m.reserved_name().begin(), m.reserved_name().end());
      if (!numbers.empty() || !names.empty()) reserved[m.name()] = {numbers, names};
      bool driver = file.package().rfind("kiv.api.driver.", 0) == 0;
      if (driver && m.name().size() > 7 && m.name().compare(m.name().size() - 7, 7, "Request") == 0)
        driver_requests.insert(m.name());
    }
  }
  using Reserved = std::pair<std::vector<int>, std::vector<std::string>>;
  EXPECT_EQ(reserved["Runner"], (Reserved{{9, 10, 12, 13},
                                          {"capabilities", "descriptor_set_sha256", "operation_capacity",
                                           "active_run_leases"}}));
  EXPECT_EQ(reserved["RunnerClass"], (Reserved{{5}, {"capabilities"}}));
  EXPECT_EQ(reserved["CreatePairingTokenRequest"], (Reserved{{2}, {"scopes"}}));
  const std::set<std::string> without_lease = {"InputKeyboardRequest", "PressKeysRequest", "MoveMouseRequest",
                                               "StreamMouseMotionRequest"};
  EXPECT_EQ(driver_requests.size(), 29u);
  for (const auto& name : driver_requests) {
    if (without_lease.count(name)) {
      EXPECT_EQ(reserved.count(name), 0u) << name;
      continue;
    }
    EXPECT_EQ(reserved[name], (Reserved{{1}, {"lease"}})) << name;
  }
}

}  // namespace
}  // namespace kiv::api_proto
