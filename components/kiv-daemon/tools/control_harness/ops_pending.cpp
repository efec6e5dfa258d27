// The pairing and descriptor operations until their pieces are in this
// build: each answers that it is not available.
#include "harness.hpp"

namespace harness {

kiv::base::Status<std::string> open_pairing_store(Harness&) {
  return kiv::base::err(std::string("the pairing store is not available in this build"));
}

namespace {

void unavailable(Operations& operations, std::initializer_list<const char*> names) {
  for (const char* name : names)
    operations[name] = [](Harness&, const Json&, Reply reply) { reply.error("not available in this build"); };
}

}  // namespace

void add_pairing_operations(Operations& operations) {
  unavailable(operations, {"authenticate_bearer", "issue_token", "enroll", "revoke_device_credentials", "set_enabled",
                           "unpair"});
}

void add_descriptor_operations(Operations& operations) {
  unavailable(operations, {"publish", "release_descriptor", "parse_listener", "default_local_listener",
                           "parent_socket"});
}

}  // namespace harness
