#include "session.hpp"

#include <boost/asio/io_context.hpp>
#include <algorithm>
#include <new>
#include <boost/asio/post.hpp>
#include <thread>
#include <utility>
#include <variant>

#include "kiv/base/located_json.hpp"
#include "kiv/base/memory_texts.hpp"
#include "kiv/base/serde_messages.hpp"
#include "kiv/base/small_thread.hpp"
#include "line_counts.hpp"

namespace kiv::cli::commands::mcp::frontend {

namespace ci = kiv::cli_invoke;
namespace serde = kiv::base::serde;
using kiv::base::Json;

struct Session::Shared {
  std::mutex mutex;
  std::condition_variable changed;
  std::size_t in_flight = 0;
  bool reader_done = false;
  std::optional<std::string> failure;
  // Tokens of the tool calls in flight, by the compact text of their id.
  std::multimap<std::string, std::shared_ptr<ci::CancellationToken>> pending;
};

namespace {

// Answers are written as text: the id goes back as the request wrote it,
// so that an integer too wide for 64 bits is not turned into a float.
std::string response(std::string_view id, const Json& result) {
  return R"({"jsonrpc":"2.0","id":)" + std::string(id) + R"(,"result":)" + kiv::base::to_json_compact(result) + "}";
}

// Made without a JSON value, whose end needs memory: it also answers a call
// whose own answer could not be made for lack of it.
std::string error_response(std::string_view id, int code, std::string_view message) {
  std::string out = R"({"jsonrpc":"2.0","id":)";
  out += id;
  out += R"(,"error":{"code":)";
  out += std::to_string(code);
  out += R"(,"message":)";
  kiv::base::append_json_string(out, message);
  out += "}}";
  return out;
}

std::string invalid_request(std::string reason, std::string_view id = "null") {
  return error_response(id, kInvalidRequest, "Invalid Request: " + std::move(reason));
}

std::string id_key(const Json& id) { return kiv::base::to_json_compact(id); }

// The text of each number that stands as a request's "id" in `line`, by
// the request's index in a batch (0 for a single request). Read only when
// some id did not keep its exact value.
std::map<std::size_t, std::string> number_id_texts(std::string_view line) {
  std::map<std::size_t, std::string> texts;
  auto root = kiv::base::read_located_keeping_repeated_keys(line);
  if (!root) return texts;
  auto take = [&](std::size_t index, const kiv::base::Node& request) {
    if (request.kind != kiv::base::Node::Kind::Object) return;
    for (const auto& member : request.members) {
      if (member.key == "id" && member.value.kind == kiv::base::Node::Kind::Number) {
        texts[index] = std::string(line.substr(member.value.begin, member.value.end - member.value.begin));
      }
    }
  };
  if (root->kind == kiv::base::Node::Kind::Array) {
    for (std::size_t index = 0; index < root->items.size(); ++index) take(index, root->items[index]);
  } else {
    take(0, *root);
  }
  return texts;
}

std::string batch_text(const std::vector<std::string>& answers) {
  std::string text = "[";
  for (const auto& answer : answers) {
    if (text.size() > 1) text += ',';
    text += answer;
  }
  return text + "]";
}

bool has_inexact_id(const Json& request) {
  if (!request.is_object()) return false;
  auto id = request.find("id");
  return id != request.end() && id->is_number_float();
}

bool starts_with(const std::vector<std::string>& path, const std::vector<std::string>& prefix) {
  if (path.size() < prefix.size()) return false;
  for (std::size_t k = 0; k < prefix.size(); ++k) {
    if (path[k] != prefix[k]) return false;
  }
  return true;
}

struct Invalid {
  std::string reason;
  std::string id = "null";  // the request's id when it could be read
};
struct Ignored {};
struct Message {
  std::optional<Json> id;  // absent for a notification
  std::string id_text;     // the id as written
  std::string method;
  Json params;             // an object, an array, or null when absent
  std::optional<std::string> arguments_duplicate;
};

std::variant<Invalid, Ignored, Message> classify(const Json& value, const std::vector<Session::Duplicate>& duplicates,
                                                const std::optional<std::string>& written_id) {
  if (!value.is_object()) return Invalid{"expected a JSON-RPC object"};
  auto method = value.find("method");
  if (method == value.end()) {
    if (value.contains("id") && (value.contains("result") || value.contains("error"))) return Ignored{};
    return Invalid{"missing method"};
  }
  auto version = value.find("jsonrpc");
  if (version == value.end() || *version != "2.0") return Invalid{"jsonrpc must be \"2.0\""};
  if (!method->is_string()) return Invalid{"method must be a string"};
  Message message;
  message.method = method->get<std::string>();
  if (auto id = value.find("id"); id != value.end()) {
    if (!id->is_string() && !id->is_number()) return Invalid{"id must be a string or a number"};
    message.id = *id;
    message.id_text = id->is_number_float() && written_id ? *written_id : id_key(*id);
  }
  if (auto params = value.find("params"); params != value.end() && !params->is_null()) {
    if (!params->is_object() && !params->is_array()) return Invalid{"params must be an object or an array"};
    message.params = *params;
  }
  for (const auto& duplicate : duplicates) {
    if (message.id && message.method == "tools/call" && starts_with(duplicate.path, {"params", "arguments"})) {
      if (!message.arguments_duplicate) message.arguments_duplicate = duplicate.key;
      continue;
    }
    // A repeated id leaves the id unknown; any other repeat is answered
    // with the id.
    const bool id_repeated = duplicate.path.empty() && duplicate.key == "id";
    return Invalid{serde::duplicate_field(duplicate.key), id_repeated || !message.id ? "null" : message.id_text};
  }
  return message;
}

// The tools/call request: the tool table, then the tool "invoke".
void call_tool(const Message& message, const ci::CancellationToken& token, const Session::Deliver& deliver,
               const McpServer& server, CallPool& pool, boost::asio::io_context& io) {
  const std::string& id = message.id_text;
  auto refuse = [&](std::string text) { deliver(error_response(id, kInvalidParams, std::move(text))); };
  const Json& params = message.params;
  if (!params.is_object()) {
    refuse("failed to deserialize parameters: " + serde::invalid_type(params, "struct CallToolRequestParam"));
    return;
  }
  auto name = params.find("name");
  if (name == params.end()) {
    refuse("failed to deserialize parameters: " + serde::missing_field("name"));
    return;
  }
  if (!name->is_string()) {
    refuse("failed to deserialize parameters: " + serde::invalid_type(*name, "a string"));
    return;
  }
  if (*name != kToolName) {
    refuse("tool not found");
    return;
  }
  if (message.arguments_duplicate) {
    refuse("failed to deserialize parameters: " + serde::duplicate_field(*message.arguments_duplicate));
    return;
  }
  Json arguments = Json::object();
  if (auto given = params.find("arguments"); given != params.end() && !given->is_null()) arguments = *given;
  auto request = read_invoke_tool_request(arguments);
  if (!request) {
    refuse("failed to deserialize parameters: " + request.error());
    return;
  }
  Poster post = [&io](std::function<void()> task) { boost::asio::post(io, std::move(task)); };
  server.invoke(*request, ci::InvokeCancellation::from_token(token), pool, post, [deliver, id](ToolAnswer answer) {
    if (answer) {
      deliver(response(id, answer.value()));
    } else {
      deliver(error_response(id, answer.error().code, std::move(answer.error().message)));
    }
  });
}

void handle_request(const Message& message, const ci::CancellationToken& token, const Session::Deliver& deliver,
                    const McpServer& server, CallPool& pool, boost::asio::io_context& io) {
  const std::string& id = message.id_text;
  const std::string& method = message.method;
  if (method == "tools/call") {
    call_tool(message, token, deliver, server, pool, io);
  } else if (method == "ping") {
    deliver(response(id, Json::object()));
  } else if (method == "initialize") {
    std::string version(kLatestProtocolVersion);
    if (message.params.is_object()) {
      auto requested = message.params.find("protocolVersion");
      if (requested != message.params.end() && requested->is_string()) version = requested->get<std::string>();
    }
    deliver(response(id, server.initialize_result(version)));
  } else if (method == "tools/list") {
    deliver(response(id, server.list_tools()));
  } else if (method == "completion/complete") {
    deliver(response(id, Json{{"completion", Json{{"values", Json::array()}}}}));
  } else if (method == "prompts/list") {
    deliver(response(id, Json{{"prompts", Json::array()}}));
  } else if (method == "resources/list") {
    deliver(response(id, Json{{"resources", Json::array()}}));
  } else if (method == "resources/templates/list") {
    deliver(response(id, Json{{"resourceTemplates", Json::array()}}));
  } else {
    deliver(error_response(id, kMethodNotFound, method));
  }
}

// The answers of one batch, written together as one array.
struct Batch {
  std::mutex mutex;
  std::vector<std::string> answers;
  std::size_t remaining = 0;
};

}  // namespace

Session::Session(std::shared_ptr<const McpServer> server, StdioTransport& transport, boost::asio::io_context& io)
    : server_(std::move(server)),
      transport_(transport),
      io_(io),
      pool_(std::make_unique<CallPool>()),
      shared_(std::make_shared<Shared>()) {}

Session::~Session() = default;

// Once an answer cannot be written, the calls in flight are cancelled and
// no further message is read.
void Session::write(std::string_view message) {
  if (transport_.write_line(message)) return;
  std::vector<std::shared_ptr<ci::CancellationToken>> tokens;
  {
    std::lock_guard lock(shared_->mutex);
    for (const auto& [key, token] : shared_->pending) tokens.push_back(token);
  }
  for (const auto& token : tokens) token->cancel();
}

kiv::base::Status<std::string> Session::run() {
  auto started = kiv::base::SmallThread::start([this] { read_loop(); });
  if (!started) return kiv::base::err("failed to serve MCP stdio transport: " + started.error());
  kiv::base::SmallThread reader = std::move(*started);
  {
    std::unique_lock lock(shared_->mutex);
    shared_->changed.wait(lock, [&] { return shared_->reader_done && shared_->in_flight == 0; });
  }
  reader.join();
  if (auto failed = transport_.write_failure()) {
    return kiv::base::err("failed to serve MCP stdio transport: cannot write to standard output: " + *failed);
  }
  std::lock_guard lock(shared_->mutex);
  if (shared_->failure) return kiv::base::err(*shared_->failure);
  return kiv::base::Ok{};
}

void Session::read_loop() {
  std::optional<std::string> failure;
  try {
    failure = read_messages();
  } catch (const std::bad_alloc&) {
    failure = std::string(kiv::base::kAllocationFailedText);
  }
  std::lock_guard lock(shared_->mutex);
  if (failure) shared_->failure = "failed to serve MCP stdio transport: " + *failure;
  shared_->reader_done = true;
  shared_->changed.notify_all();
}

std::optional<std::string> Session::read_messages() {
  std::string line;
  std::optional<std::string> failure;
  for (;;) {
    StdioTransport::Read read = transport_.next_line(line);
    if (transport_.write_failure()) break;
    if (read == StdioTransport::Read::End) {
      if (phase_ == Phase::AwaitInitialize) failure = "the input ended before the initialize request";
      if (phase_ == Phase::AwaitInitialized) failure = "the input ended before notifications/initialized";
      break;
    }
    if (read == StdioTransport::Read::TooLong) {
      if (phase_ == Phase::AwaitInitialize) {
        failure = "the first message is longer than " + std::to_string(kMaxMessageBytes) + " bytes";
        break;
      }
      write(invalid_request("message longer than " + std::to_string(kMaxMessageBytes) + " bytes"));
      continue;
    }
    if (line.find_first_not_of(" \t\r") == std::string::npos) continue;  // blank line
    // Bounded before any value is built: each value of a line, and each
    // answer of a batch, takes memory.
    const McpLineCounts counts = count_line(line);
    std::string too_much;
    if (counts.values > kMostLineValues) {
      too_much = "a message holds at most " + std::to_string(kMostLineValues) + " JSON values";
    } else if (counts.batch && counts.batch_messages > kMostBatchMessages) {
      too_much = "a batch holds at most " + std::to_string(kMostBatchMessages) + " messages";
    }
    if (!too_much.empty()) {
      if (phase_ == Phase::AwaitInitialize) {
        failure = "the first message is refused: " + too_much;
        break;
      }
      write(invalid_request(std::move(too_much)));
      continue;
    }
    std::vector<Duplicate> duplicates;
    kiv::base::JsonLimits limits;
    limits.on_duplicate_key = [&](const std::vector<std::string>& path, std::string_view key) {
      duplicates.push_back(Duplicate{path, std::string(key)});
    };
    auto parsed = kiv::base::parse_json_strict(line, limits);
    if (phase_ == Phase::AwaitInitialize) {
      if (!parsed) {
        failure = "the first message is not JSON: " + parsed.error().to_string();
        break;
      }
      if (auto done = handshake(*parsed, duplicates, line); !done) {
        failure = std::move(done.error());
        break;
      }
      continue;
    }
    if (!parsed) {
      write(error_response("null", kParseError, "Parse error: " + parsed.error().to_string()));
      continue;
    }
    handle_message(*parsed, duplicates, line);
  }
  return failure;
}

kiv::base::Status<std::string> Session::handshake(const Json& value, const std::vector<Duplicate>& duplicates,
                                                 std::string_view line) {
  std::optional<std::string> written_id;
  if (has_inexact_id(value)) {
    auto texts = number_id_texts(line);
    if (auto found = texts.find(0); found != texts.end()) written_id = found->second;
  }
  auto classified = classify(value, duplicates, written_id);
  auto* message = std::get_if<Message>(&classified);
  // A ping may come before the handshake.
  if (message != nullptr && message->id && message->method == "ping") {
    write(response(message->id_text, Json::object()));
    return kiv::base::Ok{};
  }
  if (message != nullptr && !message->id && message->method == "initialize") {
    return kiv::base::err(std::string(
        "expected the initialize request first, received `initialize` without an id (a notification); "
        "the request needs an id"));
  }
  if (message == nullptr || !message->id || message->method != "initialize") {
    std::string found = message != nullptr ? "`" + message->method + "`" : std::string("an invalid message");
    return kiv::base::err("expected the initialize request first, received " + found);
  }
  const Json& params = message->params;
  auto version = params.is_object() ? params.find("protocolVersion") : params.end();
  if (!params.is_object() || version == params.end() || !version->is_string()) {
    return kiv::base::err(std::string("the initialize request names no protocolVersion"));
  }
  write(response(message->id_text, server_->initialize_result(version->get<std::string>())));
  phase_ = Phase::AwaitInitialized;
  return kiv::base::Ok{};
}

void Session::handle_message(const Json& value, const std::vector<Duplicate>& duplicates, std::string_view line) {
  struct Item {
    Message message;
    std::size_t slot = 0;
  };
  std::vector<Item> requests;
  std::vector<Message> notifications;
  std::vector<std::string> immediate;  // answers known at once (invalid requests)

  const bool batch = value.is_array();
  std::map<std::size_t, std::string> written_ids;
  if (batch ? std::any_of(value.begin(), value.end(), has_inexact_id) : has_inexact_id(value)) {
    written_ids = number_id_texts(line);
  }
  auto sort = [&](const Json& element, const std::vector<Duplicate>& own, std::size_t index) {
    std::optional<std::string> written_id;
    if (auto found = written_ids.find(index); found != written_ids.end()) written_id = found->second;
    auto classified = classify(element, own, written_id);
    if (auto* invalid = std::get_if<Invalid>(&classified)) {
      immediate.push_back(invalid_request(invalid->reason, invalid->id));
    } else if (auto* message = std::get_if<Message>(&classified)) {
      if (message->id) {
        requests.push_back(Item{std::move(*message)});
      } else {
        notifications.push_back(std::move(*message));
      }
    }
  };

  if (batch) {
    if (value.empty()) {
      write(invalid_request("empty batch"));
      return;
    }
    for (std::size_t index = 0; index < value.size(); ++index) {
      std::vector<Duplicate> own;
      for (const auto& duplicate : duplicates) {
        if (!duplicate.path.empty() && duplicate.path.front() == std::to_string(index)) {
          own.push_back(Duplicate{std::vector<std::string>(duplicate.path.begin() + 1, duplicate.path.end()),
                                  duplicate.key});
        }
      }
      sort(value[index], own, index);
    }
  } else {
    sort(value, duplicates, 0);
  }

  for (const auto& notification : notifications) {
    if (notification.method == "notifications/initialized") {
      if (phase_ == Phase::AwaitInitialized) phase_ = Phase::Serving;
    } else if (notification.method == "notifications/cancelled" && notification.params.is_object()) {
      auto request_id = notification.params.find("requestId");
      if (request_id == notification.params.end()) continue;
      std::vector<std::shared_ptr<ci::CancellationToken>> tokens;
      {
        std::lock_guard lock(shared_->mutex);
        auto [begin, end] = shared_->pending.equal_range(id_key(*request_id));
        for (auto it = begin; it != end; ++it) tokens.push_back(it->second);
      }
      for (const auto& token : tokens) token->cancel();
    }
  }

  // How each answer leaves: alone, or in the batch's array once all are in.
  std::shared_ptr<Batch> collected;
  if (batch) {
    collected = std::make_shared<Batch>();
    collected->answers = std::move(immediate);
    collected->remaining = requests.size();
    if (requests.empty()) {
      if (!collected->answers.empty()) write(batch_text(collected->answers));
      return;
    }
  } else {
    for (const auto& answer : immediate) write(answer);
  }

  for (auto& item : requests) {
    auto token = std::make_shared<ci::CancellationToken>();
    const std::string key = item.message.id_text;
    {
      std::lock_guard lock(shared_->mutex);
      ++shared_->in_flight;
      if (item.message.method == "tools/call") shared_->pending.emplace(key, token);
    }
    Deliver deliver = [this, shared = shared_, collected, key, token](std::string answer) {
      if (collected) {
        std::unique_lock lock(collected->mutex);
        collected->answers.push_back(std::move(answer));
        if (--collected->remaining == 0) {
          std::string array = batch_text(collected->answers);
          lock.unlock();
          write(array);
        }
      } else {
        write(answer);
      }
      std::lock_guard lock(shared->mutex);
      auto [begin, end] = shared->pending.equal_range(key);
      for (auto it = begin; it != end; ++it) {
        if (it->second == token) {
          shared->pending.erase(it);
          break;
        }
      }
      --shared->in_flight;
      shared->changed.notify_all();
    };
    boost::asio::post(io_, [this, message = std::move(item.message), token, deliver = std::move(deliver)] {
      if (transport_.write_failure()) {
        deliver({});  // nobody would receive the answer: the call is not started
        return;
      }
      handle_request(message, *token, deliver, *server_, *pool_, io_);
    });
  }
}

}  // namespace kiv::cli::commands::mcp::frontend
