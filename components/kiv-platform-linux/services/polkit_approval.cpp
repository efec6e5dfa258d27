#include "polkit_approval.hpp"

#include <polkit/polkit.h>
#include <unistd.h>

#include <memory>

#include "glib_loop.hpp"

namespace kiv::platform::linux_x11 {

namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

// How long reaching polkit may take before the owner is asked at all.
constexpr milliseconds kReachLimit{5000};
// How long a withdrawn check may take to come back cancelled.
constexpr milliseconds kWithdrawLimit{2000};

struct GObjectUnref {
  void operator()(gpointer object) const { g_object_unref(object); }
};
template <typename T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

struct GErrorFree {
  void operator()(GError* error) const { g_error_free(error); }
};
using GErrorPtr = std::unique_ptr<GError, GErrorFree>;

// The remote error's own text, without the D-Bus error name GLib puts first.
std::string describe(GError* error) {
  if (!error) return {};
  if (g_dbus_error_is_remote_error(error)) g_dbus_error_strip_remote_error(error);
  return error->message ? error->message : "";
}

ApprovalAnswer answer(ApprovalOutcome outcome, std::optional<std::string> description = std::nullopt) {
  return ApprovalAnswer{outcome, std::move(description)};
}

// What an asynchronous polkit call hands back. Shared with the reply, which
// may arrive after the caller has stopped waiting.
template <typename T>
struct Reply {
  bool done = false;
  GObjectPtr<T> value;
  GErrorPtr error;
};

template <typename T>
using ReplyFinish = T* (*)(GObject*, GAsyncResult*, GError**);

template <typename T, ReplyFinish<T> Finish>
void on_reply(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<std::shared_ptr<Reply<T>>> reply(static_cast<std::shared_ptr<Reply<T>>*>(data));
  GError* error = nullptr;
  (*reply)->value.reset(Finish(source, result, &error));
  (*reply)->error.reset(error);
  (*reply)->done = true;
}

PolkitAuthority* finish_authority(GObject*, GAsyncResult* result, GError** error) {
  return polkit_authority_get_finish(result, error);
}

PolkitAuthorizationResult* finish_check(GObject* authority, GAsyncResult* result, GError** error) {
  return polkit_authority_check_authorization_finish(POLKIT_AUTHORITY(authority), result, error);
}

class PolkitApproval final : public Approval {
 public:
  PolkitApproval(std::string action_id, ReasonShower show_reason)
      : action_id_(std::move(action_id)), show_reason_(std::move(show_reason)) {}

  ApprovalAnswer request(const std::string& reason, milliseconds timeout) override {
    if (::geteuid() == 0) {
      return answer(ApprovalOutcome::unavailable,
                    "polkit authorizes the root user without authentication, so nobody would be asked");
    }
    GlibCallLoop loop;
    GObjectPtr<GCancellable> cancellable(g_cancellable_new());

    auto authority = std::make_shared<Reply<PolkitAuthority>>();
    polkit_authority_get_async(cancellable.get(), on_reply<PolkitAuthority, finish_authority>,
                               new std::shared_ptr<Reply<PolkitAuthority>>(authority));
    if (!loop.run_until([&] { return authority->done; }, steady_clock::now() + kReachLimit)) {
      withdraw(loop, cancellable.get(), *authority);
      return answer(ApprovalOutcome::unavailable, "polkit did not answer on the system bus");
    }
    if (!authority->value) {
      return answer(ApprovalOutcome::unavailable, "polkit is unavailable: " + describe(authority->error.get()));
    }

    auto started = steady_clock::now();
    // polkit takes details for the prompt only from privileged callers.
    std::shared_ptr<void> shown_reason = show_reason_ ? show_reason_(reason) : nullptr;
    GObjectPtr<PolkitSubject> subject(polkit_unix_process_new_for_owner(::getpid(), 0, static_cast<gint>(::getuid())));
    auto check = std::make_shared<Reply<PolkitAuthorizationResult>>();
    polkit_authority_check_authorization(
        authority->value.get(), subject.get(), action_id_.c_str(), nullptr,
        POLKIT_CHECK_AUTHORIZATION_FLAGS_ALLOW_USER_INTERACTION, cancellable.get(),
        on_reply<PolkitAuthorizationResult, finish_check>,
        new std::shared_ptr<Reply<PolkitAuthorizationResult>>(check));
    if (!loop.run_until([&] { return check->done; }, started + timeout)) {
      withdraw(loop, cancellable.get(), *check);
      return answer(ApprovalOutcome::timed_out);
    }
    return judge(*check);
  }

 private:
  template <typename T>
  static void withdraw(GlibCallLoop& loop, GCancellable* cancellable, Reply<T>& reply) {
    g_cancellable_cancel(cancellable);
    loop.run_until([&] { return reply.done; }, steady_clock::now() + kWithdrawLimit);
  }

  static ApprovalAnswer judge(Reply<PolkitAuthorizationResult>& check) {
    PolkitAuthorizationResult* result = check.value.get();
    if (!result) {
      return answer(ApprovalOutcome::unavailable, "polkit could not check the approval: " + describe(check.error.get()));
    }
    if (polkit_authorization_result_get_is_authorized(result)) return answer(ApprovalOutcome::approved);
    // Authentication would have been required, but no agent could ask.
    if (polkit_authorization_result_get_is_challenge(result)) {
      return answer(ApprovalOutcome::unavailable, "no polkit authentication agent is available to ask the device owner");
    }
    if (polkit_authorization_result_get_dismissed(result)) {
      return answer(ApprovalOutcome::declined, "the device owner dismissed the authentication request");
    }
    return answer(ApprovalOutcome::declined);
  }

  std::string action_id_;
  ReasonShower show_reason_;
};

}  // namespace

std::unique_ptr<Approval> make_polkit_approval(std::string action_id, ReasonShower show_reason) {
  return std::make_unique<PolkitApproval>(std::move(action_id), std::move(show_reason));
}

}  // namespace kiv::platform::linux_x11
