#include "runner/start.hpp"

#include <fcntl.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <mutex>

#include "grpc/health/v1/health.pb.h"
#include "kiv/api_proto/codec.hpp"
#include "kiv/base/cores.hpp"
#include "kiv/base/quote.hpp"
#include "kiv/error.hpp"
#include "kiv/http/rpc_client.hpp"
#include "providers/runner_environment.hpp"
#include "providers/trusted_program.hpp"
#include "runner/dial.hpp"
#include "runner/spawn.hpp"

namespace kiv::daemon {

using kiv::base::err;
using kiv::base::UniqueFd;
using Clock = std::chrono::steady_clock;

namespace {

constexpr const char* kHealthCheckPath = "/grpc.health.v1.Health/Check";

void fail_later(asio::io_context& io, StartCompletion done, RunnerError error) {
  post_to(io, [done = std::move(done), error = std::move(error)] { done(err(error)); });
}

std::string status_text(const kiv::http::rpc::Status& status) {
  return kiv::error::GrpcStatus(static_cast<int>(status.code), status.message).to_string();
}

kiv::base::Result<ReflectedRuntime, RunnerError> judge(const kiv::http::rpc::UnaryResult& answer,
                                                       const std::string& runner_class) {
  if (!answer.status.ok())
    return err(RunnerError::start_failed("Runner health check failed: " + status_text(answer.status)));
  auto response = kiv::api_proto::decode_as<grpc::health::v1::HealthCheckResponse>(answer.message);
  if (!response) {
    auto internal = kiv::http::rpc::Status::with(kiv::http::rpc::Code::internal, response.error().message);
    return err(RunnerError::start_failed("Runner health check failed: " + status_text(internal)));
  }
  if (response->status() != grpc::health::v1::HealthCheckResponse::SERVING)
    return err(RunnerError::start_failed("Runner endpoint is not serving"));
  return ReflectedRuntime{runner_class, {}};
}

// Starts a session on a connected socket and checks it; the channel is
// handed on only when the Runner is ready.
void check_session(asio::io_context& io, UniqueFd socket, kiv::http::ClientSettings settings, std::string runner_class,
                   Clock::time_point deadline,
                   std::function<void(kiv::base::Result<std::pair<RunnerChannel, ReflectedRuntime>, RunnerError>)> done) {
  RunnerChannel channel(kiv::http::ClientSession::start(io, std::move(socket), std::move(settings), {}));
  auto session = channel.session();
  validate_ready(session, std::move(runner_class), deadline,
                 [channel = std::move(channel), done = std::move(done)](auto result) mutable {
                   auto held = std::move(channel);
                   if (!result) {
                     held = RunnerChannel();  // closes the connection
                     done(err(std::move(result).error()));
                     return;
                   }
                   done(std::pair(std::move(held), std::move(result).value()));
                 });
}

kiv::base::Result<CheckedProgram, std::string> checked_program(const ExecutableRunnerRuntime& runtime,
                                                               const std::vector<std::string>& environment) {
  auto file = executable_file(runtime, environment);
  if (!file)
    return err("the Runner program " + kiv::base::lossy_utf8(runtime.executable.native()) + " is not found on its PATH");
  InterpreterLookup lookup{path_variable(environment), runtime.working_directory.value_or(std::filesystem::path())};
  auto opened = open_checked_program(*file, runtime.executable.native(), lookup);
  if (!opened) return err("the Runner program " + kiv::base::lossy_utf8(file->native()) + " " + opened.error());
  if (auto clean = check_runner_environment(environment, runtime.environment, lookup.working_directory, opened->launcher);
      !clean)
    return err("the Runner's " + clean.error());
  return std::move(opened).value();
}

void spawn_executable_ready(asio::io_context& io, const ExecutableRunnerRuntime& runtime, std::string runner_class,
                            const std::optional<std::string>& parent_context, StartCompletion done) {
  int pair[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0)
    return fail_later(io, std::move(done), RunnerError::start_failed(kiv::base::os_error_text(errno)));
  UniqueFd ours(pair[0]);
  UniqueFd theirs(pair[1]);
  int flags = ::fcntl(ours.get(), F_GETFL);
  if (flags < 0 || ::fcntl(ours.get(), F_SETFL, flags | O_NONBLOCK) != 0)
    return fail_later(io, std::move(done), RunnerError::start_failed(kiv::base::os_error_text(errno)));

  auto environment = child_environment(own_environment(), runtime.environment, parent_context);
  kiv::base::Result<pid_t, std::string> pid = 0;
  if (runner_class == kFirstPartyRunnerClass) {
    pid = spawn_child(runtime, environment, std::move(theirs));
  } else {
    // An operator's program (and a script's interpreter) is checked at
    // every start and started from the file checked: its path may have
    // changed since the manifest was read.
    auto program = checked_program(runtime, environment);
    if (!program) return fail_later(io, std::move(done), RunnerError::start_failed(std::move(program).error()));
    pid = spawn_child_from(program.value(), runtime, environment, std::move(theirs));
  }
  if (!pid) return fail_later(io, std::move(done), RunnerError::start_failed(std::move(pid).error()));
  auto child = ManagedRunnerRuntime::adopt(io, pid.value());
  if (!child) return fail_later(io, std::move(done), RunnerError::start_failed(std::move(child).error()));

  auto deadline = Clock::now() + kReadinessLimit;
  check_session(io, std::move(ours), {}, std::move(runner_class), deadline,
                [child = std::move(child).value(), done = std::move(done)](auto checked) {
                  if (!checked) {
                    (void)child->kill();
                    child->wait([child, done, error = std::move(checked).error()](auto) { done(err(error)); });
                    return;
                  }
                  auto [channel, reflected] = std::move(checked).value();
                  auto process_id = static_cast<std::uint32_t>(child->pid());
                  done(StartedRunner{child, std::move(channel), std::move(reflected), process_id, {}});
                });
}

// A few more connections to a ready remote Runner, dialled in the
// background, one per daemon core up to four: a peer serves one
// connection's streams largely in turn, so the proxy spreads its calls over
// several. One that fails is left out; the Runner keeps what it has.
void widen_remote_channel(asio::io_context& io, const DialTarget& target, const kiv::http::ClientSettings& settings,
                          std::function<void(std::shared_ptr<kiv::http::ClientSession>)> join) {
  auto wanted = std::clamp<std::size_t>(kiv::base::usable_cores(), 2, 4);
  for (std::size_t i = 1; i < wanted; ++i)
    dial(io, target, Clock::now() + kReadinessLimit,
         [&io, settings, join](kiv::base::Result<UniqueFd, std::string> socket) {
           if (!socket) return;
           auto session = kiv::http::ClientSession::start(io, std::move(socket).value(), settings, {});
           session->when_ready(std::chrono::duration_cast<std::chrono::milliseconds>(kReadinessLimit),
                               [session, join](std::optional<std::string> failure) {
                                 if (failure) {
                                   session->close();
                                   return;
                                 }
                                 join(session);
                               });
         });
}

void connect_remote_ready(asio::io_context& io, const std::string& endpoint, std::string runner_class,
                          StartCompletion done) {
  auto target = parse_remote_endpoint(endpoint);
  if (!target)
    return fail_later(io, std::move(done), RunnerError::start_failed("transport error: " + target.error()));
  kiv::http::ClientSettings settings;
  if (const auto* tcp = std::get_if<TcpTarget>(&target.value())) settings.authority = tcp->authority;
  auto deadline = Clock::now() + kReadinessLimit;
  dial(io, target.value(), deadline,
       [&io, target = target.value(), settings = std::move(settings), runner_class = std::move(runner_class), deadline,
        done = std::move(done)](kiv::base::Result<UniqueFd, std::string> socket) mutable {
         if (!socket) {
           done(err(RunnerError::start_failed("transport error: " + socket.error())));
           return;
         }
         auto extra_settings = settings;
         check_session(io, std::move(socket).value(), std::move(settings), std::move(runner_class), deadline,
                       [&io, target, extra_settings = std::move(extra_settings),
                        done = std::move(done)](auto checked) mutable {
                         if (!checked) {
                           done(err(std::move(checked).error()));
                           return;
                         }
                         auto [channel, reflected] = std::move(checked).value();
                         auto widen = [&io, target = std::move(target), settings = std::move(extra_settings),
                                       join = channel.joiner()] { widen_remote_channel(io, target, settings, join); };
                         done(StartedRunner{nullptr, std::move(channel), std::move(reflected), 0, std::move(widen)});
                       });
       });
}

}  // namespace

void validate_ready(const std::shared_ptr<kiv::http::ClientSession>& session, std::string runner_class,
                    Clock::time_point deadline,
                    std::function<void(kiv::base::Result<ReflectedRuntime, RunnerError>)> done) {
  struct Check {
    std::mutex mutex;
    bool decided = false;
    std::function<void()> cancel_timer;
    std::function<void(kiv::base::Result<ReflectedRuntime, RunnerError>)> done;
    // The first of answer and timer decides; true for that one.
    bool decide() {
      std::lock_guard lock(mutex);
      return !std::exchange(decided, true);
    }
  };
  auto check = std::make_shared<Check>();
  check->done = std::move(done);
  auto remaining = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  auto cancel = session->after(std::max(remaining, std::chrono::milliseconds(0)), [check] {
    if (!check->decide()) return;
    check->done(err(RunnerError::start_failed("Runner health check timed out after " +
                                              std::to_string(kReadinessLimit.count()) + "s")));
  });
  {
    std::lock_guard lock(check->mutex);
    check->cancel_timer = std::move(cancel);
  }
  // An empty HealthCheckRequest encodes as no bytes; no grpc-timeout: the
  // timer above is the limit.
  kiv::http::rpc::unary_call(session, kHealthCheckPath, std::string(), {},
                             [check, runner_class = std::move(runner_class)](kiv::http::rpc::UnaryResult answer) {
                               if (!check->decide()) return;
                               std::function<void()> cancel_timer;
                               {
                                 std::lock_guard lock(check->mutex);
                                 cancel_timer = std::move(check->cancel_timer);
                               }
                               if (cancel_timer) cancel_timer();
                               check->done(judge(answer, runner_class));
                             });
}

void spawn_ready(asio::io_context& io, const RegisteredRunnerProvider& provider,
                 const std::optional<std::string>& parent_context, StartCompletion done) {
  if (const auto* executable = std::get_if<ExecutableRunnerRuntime>(&provider.runtime))
    spawn_executable_ready(io, *executable, provider.runner_class, parent_context, std::move(done));
  else
    connect_remote_ready(io, std::get<RemoteGrpcRunnerRuntime>(provider.runtime).endpoint, provider.runner_class,
                         std::move(done));
}

}  // namespace kiv::daemon
