// The route table, written once, against the HTTP annotations of the
// stored schema: the same 21 daemon methods with the same methods, paths
// and bodies.
#include <gtest/gtest.h>

#include <google/protobuf/descriptor.pb.h>

#include <set>

#include "google/api/annotations.pb.h"
#include "kiv/api_proto/descriptor_set.hpp"
#include "kiv/api_server/rest_routes.hpp"

namespace {

using kiv::api_server::rest::kRoutes;
using kiv::api_server::rest::Source;

struct Rule {
  std::string method, path, grpc_method;
  bool body = false;
  auto operator<=>(const Rule&) const = default;
};

std::set<Rule> annotated_rules() {
  google::protobuf::FileDescriptorSet set;
  auto stored = kiv::api_proto::stored_descriptor_set();
  EXPECT_TRUE(set.ParseFromArray(stored.data(), static_cast<int>(stored.size())));
  std::set<Rule> rules;
  for (const auto& file : set.file()) {
    if (file.package() != "kiv.api.daemon.v1") continue;
    for (const auto& service : file.service())
      for (const auto& method : service.method()) {
        const auto& http = method.options().GetExtension(google::api::http);
        Rule rule;
        rule.grpc_method = "/" + file.package() + "." + service.name() + "/" + method.name();
        if (http.has_get()) {
          rule.method = "GET";
          rule.path = http.get();
        } else if (http.has_post()) {
          rule.method = "POST";
          rule.path = http.post();
        }
        EXPECT_TRUE(http.body().empty() || http.body() == "*") << rule.grpc_method;
        rule.body = http.body() == "*";
        rules.insert(rule);
      }
  }
  return rules;
}

TEST(RestRoutesTest, TheDaemonRoutesAreTheSchemasAnnotations) {
  std::set<Rule> table;
  for (const auto& route : kRoutes) {
    if (route.grpc_method.empty() || route.source == Source::item) continue;
    if (route.method == "GET" && route.path == "/apis/kiv/runtime/v1/runnerclasses") continue;
    EXPECT_EQ(route.source == Source::body, route.method == "POST") << route.path;
    table.insert({std::string(route.method), std::string(route.path), std::string(route.grpc_method),
                  route.source == Source::body});
  }
  auto annotated = annotated_rules();
  EXPECT_EQ(annotated.size(), 21u);
  EXPECT_EQ(table, annotated);
}

TEST(RestRoutesTest, NoTwoRoutesShareAMethodAndPath) {
  std::set<std::pair<std::string_view, std::string_view>> seen;
  for (const auto& route : kRoutes) EXPECT_TRUE(seen.insert({route.method, route.path}).second) << route.path;
  EXPECT_EQ(seen.size(), 30u);
}

}  // namespace
