#include "kiv/http/reflection.hpp"

#include <google/protobuf/descriptor.h>
#include <google/protobuf/descriptor.pb.h>
#include <google/protobuf/descriptor_database.h>
#include <google/protobuf/io/coded_stream.h>
#include <google/protobuf/wire_format_lite.h>

#include <algorithm>
#include <map>
#include <set>

#include "grpc/reflection/v1/reflection.pb.h"
#include "kiv/http/rpc_calls.hpp"

namespace kiv::http::reflection {

namespace {
namespace pb = google::protobuf;
namespace rv1 = ::grpc::reflection::v1;
}  // namespace

struct ReflectedFile {
  std::string name;
  std::vector<std::string> imports;
  std::string encoded;
};

struct State {
  std::vector<std::string> services;
  std::map<std::string, std::shared_ptr<const ReflectedFile>> files;
  std::map<std::string, std::shared_ptr<const ReflectedFile>> symbols;
};

namespace {

using kiv::base::err;

struct Builder {
  State state;

  kiv::base::Result<std::string, std::string> qualified_name(const std::string& scope, const char* kind,
                                                             const std::string& name) {
    if (name.empty()) return err(std::string("missing ") + kind + " name");
    return scope.empty() ? name : scope + "." + name;
  }

  kiv::base::Status<std::string> enter(const std::string& scope, const char* kind, const std::string& name,
                                       const std::shared_ptr<const ReflectedFile>& file, std::string* out = nullptr) {
    auto full = qualified_name(scope, kind, name);
    if (!full) return err(std::move(full).error());
    state.symbols[*full] = file;  // a later entry replaces an earlier one
    if (out) *out = *full;
    return kiv::base::Ok{};
  }

  kiv::base::Status<std::string> index_enum(const pb::EnumDescriptorProto& value_type, const std::string& scope,
                                            const std::shared_ptr<const ReflectedFile>& file) {
    std::string name;
    if (auto s = enter(scope, "enum", value_type.name(), file, &name); !s) return s;
    for (const auto& value : value_type.value())
      if (auto s = enter(name, "enum value", value.name(), file); !s) return s;
    return kiv::base::Ok{};
  }

  kiv::base::Status<std::string> index_message(const pb::DescriptorProto& message, const std::string& scope,
                                               const std::shared_ptr<const ReflectedFile>& file) {
    std::string name;
    if (auto s = enter(scope, "message", message.name(), file, &name); !s) return s;
    for (const auto& nested : message.nested_type())
      if (auto s = index_message(nested, name, file); !s) return s;
    for (const auto& nested : message.enum_type())
      if (auto s = index_enum(nested, name, file); !s) return s;
    for (const auto& field : message.field())
      if (auto s = enter(name, "field", field.name(), file); !s) return s;
    for (const auto& field : message.extension())
      if (auto s = enter(name, "field", field.name(), file); !s) return s;
    for (const auto& oneof : message.oneof_decl())
      if (auto s = enter(name, "oneof", oneof.name(), file); !s) return s;
    return kiv::base::Ok{};
  }

  kiv::base::Status<std::string> index_file(const pb::FileDescriptorProto& proto, std::string encoded) {
    if (state.files.count(proto.name())) return kiv::base::Ok{};
    auto file = std::make_shared<ReflectedFile>();
    file->name = proto.name();
    file->imports.assign(proto.dependency().begin(), proto.dependency().end());
    file->encoded = std::move(encoded);
    std::shared_ptr<const ReflectedFile> shared = file;
    state.files[proto.name()] = shared;
    const std::string& scope = proto.package();
    for (const auto& message : proto.message_type())
      if (auto s = index_message(message, scope, shared); !s) return s;
    for (const auto& value_type : proto.enum_type())
      if (auto s = index_enum(value_type, scope, shared); !s) return s;
    for (const auto& extension : proto.extension())
      if (auto s = enter(scope, "field", extension.name(), shared); !s) return s;
    for (const auto& service : proto.service()) {
      std::string name;
      if (auto s = enter(scope, "service", service.name(), shared, &name); !s) return s;
      state.services.push_back(name);
      for (const auto& method : service.method())
        if (auto s = enter(name, "method", method.name(), shared); !s) return s;
    }
    return kiv::base::Ok{};
  }
};

class Collector : public pb::DescriptorPool::ErrorCollector {
 public:
  void AddError(const std::string& filename, const std::string& element, const pb::Message*, ErrorLocation,
                const std::string& message) override {
    if (text.empty()) text = filename + ": " + (element.empty() ? "" : element + ": ") + message;
  }
  std::string text;
};

// The records of a FileDescriptorSet, each as its bytes.
kiv::base::Result<std::vector<std::string>, std::string> records_of(std::string_view set) {
  pb::io::CodedInputStream input(reinterpret_cast<const std::uint8_t*>(set.data()), static_cast<int>(set.size()));
  input.SetTotalBytesLimit(static_cast<int>(std::min<std::size_t>(set.size() + 1, 0x7FFFFFFF)));
  std::vector<std::string> records;
  while (true) {
    std::uint32_t tag = input.ReadTag();
    if (tag == 0) {
      if (!input.ConsumedEntireMessage() && input.CurrentPosition() != static_cast<int>(set.size()))
        return err(std::string("invalid wire data"));
      break;
    }
    if (tag != 0x0A) {
      if (!pb::internal::WireFormatLite::SkipField(&input, tag)) return err(std::string("invalid wire data"));
      continue;
    }
    std::uint32_t length = 0;
    std::string record;
    if (!input.ReadVarint32(&length) || !input.ReadString(&record, static_cast<int>(length)))
      return err(std::string("unexpected end of data"));
    records.push_back(std::move(record));
  }
  return records;
}

kiv::base::Status<Error> add_set(Builder& builder, std::string_view set) {
  auto records = records_of(set);
  if (!records) return err(Error{"failed to decode Runner descriptor set: " + records.error()});
  std::vector<pb::FileDescriptorProto> protos(records->size());
  for (std::size_t i = 0; i < records->size(); ++i)
    if (!protos[i].ParseFromString((*records)[i]))
      return err(Error{"failed to decode Runner descriptor set: invalid file descriptor record " + std::to_string(i)});
  // Names first: a nameless element has its own text.
  for (const auto& proto : protos) {
    Builder probe;
    if (auto s = probe.index_file(proto, {}); !s) return err(Error{"invalid Runner descriptor: " + s.error()});
  }
  // The set must be complete and consistent (files may come before their imports).
  pb::SimpleDescriptorDatabase database;
  std::map<std::string, std::string> added;
  for (std::size_t i = 0; i < protos.size(); ++i) {
    auto [at, fresh] = added.emplace(protos[i].name(), (*records)[i]);
    if (!fresh) {
      if (at->second == (*records)[i]) continue;  // the same file again
      return err(Error{"failed to decode Runner descriptor set: " + protos[i].name() + " is defined twice"});
    }
    if (!database.Add(protos[i]))
      return err(Error{"failed to decode Runner descriptor set: invalid file descriptor " + protos[i].name()});
  }
  Collector collector;
  pb::DescriptorPool pool(&database, &collector);
  for (const auto& proto : protos)
    if (pool.FindFileByName(proto.name()) == nullptr)
      return err(Error{"failed to decode Runner descriptor set: " +
                       (collector.text.empty() ? "cannot build " + proto.name() : collector.text)});
  for (std::size_t i = 0; i < protos.size(); ++i)
    if (auto s = builder.index_file(protos[i], std::move((*records)[i])); !s)
      return err(Error{"invalid Runner descriptor: " + s.error()});
  return kiv::base::Ok{};
}

using InfoCall = rpc::BidiCall<rv1::ServerReflectionRequest, rv1::ServerReflectionResponse>;

void error_answer(rv1::ServerReflectionResponse& response, int code, std::string message) {
  auto* error = response.mutable_error_response();
  error->set_error_code(code);
  error->set_error_message(std::move(message));
}

void file_answer(const State& state, const std::shared_ptr<const ReflectedFile>& file,
                 rv1::ServerReflectionResponse& response) {
  std::vector<std::shared_ptr<const ReflectedFile>> stack{file};
  std::set<std::string> sent;
  rv1::FileDescriptorResponse answer;
  while (!stack.empty()) {
    auto top = stack.back();
    stack.pop_back();
    if (!sent.insert(top->name).second) continue;
    answer.add_file_descriptor_proto(top->encoded);
    for (auto it = top->imports.rbegin(); it != top->imports.rend(); ++it) {
      auto found = state.files.find(*it);
      if (found == state.files.end()) {
        error_answer(response, 5, "file '" + *it + "' not found");
        return;
      }
      stack.push_back(found->second);
    }
  }
  *response.mutable_file_descriptor_response() = std::move(answer);
}

rv1::ServerReflectionResponse answer_for(const State& state, const rv1::ServerReflectionRequest& request) {
  rv1::ServerReflectionResponse response;
  response.set_valid_host(request.host());
  *response.mutable_original_request() = request;
  switch (request.message_request_case()) {
    case rv1::ServerReflectionRequest::MESSAGE_REQUEST_NOT_SET:
      error_answer(response, 3, "invalid MessageRequest");
      break;
    case rv1::ServerReflectionRequest::kFileByFilename: {
      auto it = state.files.find(request.file_by_filename());
      if (it == state.files.end()) error_answer(response, 5, "file '" + request.file_by_filename() + "' not found");
      else file_answer(state, it->second, response);
      break;
    }
    case rv1::ServerReflectionRequest::kFileContainingSymbol: {
      auto it = state.symbols.find(request.file_containing_symbol());
      if (it == state.symbols.end())
        error_answer(response, 5, "symbol '" + request.file_containing_symbol() + "' not found");
      else file_answer(state, it->second, response);
      break;
    }
    case rv1::ServerReflectionRequest::kFileContainingExtension:
      error_answer(response, 5, "extensions are not supported");
      break;
    case rv1::ServerReflectionRequest::kAllExtensionNumbersOfType:
      response.mutable_all_extension_numbers_response()->set_base_type_name("");
      break;
    case rv1::ServerReflectionRequest::kListServices: {
      auto* list = response.mutable_list_services_response();
      for (const auto& name : state.services) list->add_service()->set_name(name);
      break;
    }
  }
  return response;
}

// One call: one response per request, the next request read once the
// response was taken (a channel of one).
void serve_info(std::shared_ptr<const State> state, std::shared_ptr<InfoCall> call) {
  call->read([state, call](rpc::StreamItem<rv1::ServerReflectionRequest> item) {
    switch (item.kind) {
      case rpc::StreamItem<rv1::ServerReflectionRequest>::Kind::end:
        call->finish();
        return;
      case rpc::StreamItem<rv1::ServerReflectionRequest>::Kind::status:
        call->finish(item.status);
        return;
      case rpc::StreamItem<rv1::ServerReflectionRequest>::Kind::message:
        call->send(answer_for(*state, item.message), [state, call](bool taken) {
          if (taken) serve_info(state, call);
        });
        return;
    }
  });
}

}  // namespace

std::string own_descriptor_set() {
  pb::FileDescriptorProto file;
  rv1::ServerReflectionRequest::descriptor()->file()->CopyTo(&file);
  file.set_name("reflection_v1.proto");
  pb::FileDescriptorSet set;
  *set.add_file() = std::move(file);
  return set.SerializeAsString();
}

ReflectionServer::ReflectionServer(std::shared_ptr<const State> state)
    : rpc::ServiceServer(kServiceName, rpc::Limits{}), state_(std::move(state)) {
  add_method({"/grpc.reflection.v1.ServerReflection/ServerReflectionInfo", Shape::bidirectional,
              [state = state_](std::shared_ptr<rpc::ServerCall> call) {
                rpc::run_bidirectional<rv1::ServerReflectionRequest, rv1::ServerReflectionResponse>(
                    std::move(call), [state](InfoCall c) { serve_info(state, std::make_shared<InfoCall>(std::move(c))); });
              }});
}

const std::vector<std::string>& ReflectionServer::services() const { return state_->services; }

kiv::base::Result<std::shared_ptr<ReflectionServer>, Error> service(std::string_view descriptor_set) {
  Builder builder;
  if (auto s = add_set(builder, descriptor_set); !s) return err(std::move(s).error());
  if (auto s = add_set(builder, own_descriptor_set()); !s) return err(std::move(s).error());
  auto& services = builder.state.services;
  std::sort(services.begin(), services.end());
  services.erase(std::unique(services.begin(), services.end()), services.end());
  return std::make_shared<ReflectionServer>(std::make_shared<const State>(std::move(builder.state)));
}

}  // namespace kiv::http::reflection
