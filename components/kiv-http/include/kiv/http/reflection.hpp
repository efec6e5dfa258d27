#pragma once
// The gRPC server reflection protocol, grpc.reflection.v1: an index built
// once from an encoded FileDescriptorSet (then from the protocol's own
// descriptor, "reflection_v1.proto"), answering one response per request in
// request order. File answers carry each file's record byte for byte as it
// stands in the set it came from, options and comments included.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "kiv/base/result.hpp"
#include "kiv/http/rpc.hpp"

namespace kiv::http::reflection {

// "failed to decode Runner descriptor set: {}" or "invalid Runner descriptor: {}".
struct Error {
  std::string message;
};

struct State;

class ReflectionServer : public rpc::ServiceServer {
 public:
  static constexpr const char* kServiceName = "grpc.reflection.v1.ServerReflection";
  explicit ReflectionServer(std::shared_ptr<const State> state);
  // The names the index lists, sorted by bytes, without duplicates.
  const std::vector<std::string>& services() const;

 private:
  std::shared_ptr<const State> state_;
};

// Builds the index from `descriptor_set` and the protocol's own descriptor.
kiv::base::Result<std::shared_ptr<ReflectionServer>, Error> service(std::string_view descriptor_set);

// The encoded FileDescriptorSet of the protocol itself: one file, "reflection_v1.proto".
std::string own_descriptor_set();

}  // namespace kiv::http::reflection
