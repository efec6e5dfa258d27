// The six Pairing operations, on the store --pairing-store named.
#include "harness.hpp"
#include "kiv/daemon/pairing/pairing_store.hpp"

namespace harness {

kiv::base::Status<std::string> open_pairing_store(Harness& harness) {
  auto store = kiv::daemon::pairing::PairingStore::open(*harness.options.pairing_store);
  if (!store) return kiv::base::err(store.error().to_string());
  harness.pairing = std::move(store).value();
  return kiv::base::Ok{};
}

namespace {

using kiv::daemon::PairingError;
using kiv::daemon::PairingResult;

template <typename T, typename ToJson>
void answer(const Reply& reply, const PairingResult<T>& result, ToJson to_json) {
  if (!result) return reply.error(result.error().to_string(), code_of(result.error()));
  reply.ok(to_json(result.value()));
}

// Runs `call` on the store, or answers that pairing is not configured.
template <typename Call>
Operation on_store(Call call) {
  return [call](Harness& harness, const Json& request, Reply reply) {
    if (!harness.pairing) {
      const PairingError missing = PairingError::not_configured();
      return reply.error(missing.to_string(), code_of(missing));
    }
    call(*harness.pairing, request, reply);
  };
}

// The Device selector: `selector`, else `device_id`.
std::string selector_argument(const Json& request) {
  if (auto selector = optional_text(request, "selector")) return *selector;
  return text_argument(request, "device_id");
}

Json same(const auto& value) { return Json(value); }

}  // namespace

void add_pairing_operations(Operations& operations) {
  using kiv::daemon::Pairing;
  operations["authenticate_bearer"] = on_store([](Pairing& pairing, const Json& request, const Reply& reply) {
    answer(reply, pairing.authenticate_bearer(text_argument(request, "bearer")),
           [](const kiv::daemon::CallerId& caller) { return Json(caller.str()); });
  });
  operations["issue_token"] = on_store([](Pairing& pairing, const Json& request, const Reply& reply) {
    answer(reply, pairing.issue_token(caller_argument(request), seconds_argument(request, "ttl")),
           [](const std::string& token) { return same(token); });
  });
  operations["enroll"] = on_store([](Pairing& pairing, const Json& request, const Reply& reply) {
    answer(reply,
           pairing.enroll(text_argument(request, "token"), text_argument(request, "device_id"),
                          optional_text(request, "label").value_or("")),
           [](const kiv::daemon::Enrollment& enrolled) {
             return Json{{"device_id", enrolled.device_id}, {"device_credential", enrolled.device_credential}};
           });
  });
  operations["revoke_device_credentials"] = on_store([](Pairing& pairing, const Json& request, const Reply& reply) {
    answer(reply, pairing.revoke_device_credentials(caller_argument(request), selector_argument(request)),
           [](bool revoked) { return same(revoked); });
  });
  operations["set_enabled"] = on_store([](Pairing& pairing, const Json& request, const Reply& reply) {
    const bool enabled = flag_argument(request, "enabled", true);
    answer(reply, pairing.set_enabled(caller_argument(request), selector_argument(request), enabled),
           [](bool changed) { return same(changed); });
  });
  operations["unpair"] = on_store([](Pairing& pairing, const Json& request, const Reply& reply) {
    answer(reply, pairing.unpair(caller_argument(request), selector_argument(request)),
           [](bool removed) { return same(removed); });
  });
}

}  // namespace harness
