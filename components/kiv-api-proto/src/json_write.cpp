// Writing the JSON form of the daemon messages.
#include <algorithm>
#include <utility>
#include <vector>

#include <google/protobuf/descriptor.h>
#include <google/protobuf/message.h>

#include <google/protobuf/duration.pb.h>
#include <google/protobuf/timestamp.pb.h>

#include "kiv/api/daemon/v1/device.pb.h"
#include "kiv/api/daemon/v1/health.pb.h"
#include "kiv/api/daemon/v1/pairing.pb.h"
#include "kiv/api/daemon/v1/run.pb.h"
#include "kiv/api/daemon/v1/runner.pb.h"
#include "kiv/api_proto/json.hpp"
#include "kiv/base/json.hpp"

namespace kiv::api_proto::json {
namespace {

namespace gp = google::protobuf;
using gp::FieldDescriptor;

void enum_value(const gp::EnumDescriptor& type, int number, std::string& out) {
  if (const auto* value = type.FindValueByNumber(number)) {
    base::append_json_string(out, value->name());
  } else {
    out += std::to_string(number);
  }
}

std::string enum_named(const gp::EnumDescriptor* type, std::int32_t number) {
  std::string out;
  enum_value(*type, number, out);
  return out;
}

// The pairing answers leave out empty strings and false booleans; every
// other record writes them.
bool leaves_out_zero_scalars(const gp::Descriptor* d) {
  return d->file() == kiv::api::daemon::v1::PairDeviceResponse::descriptor()->file();
}

// The labels of the records that have them, straight from the generated
// map (reflection would build an entry message per label).
const gp::Map<std::string, std::string>* labels_of(const gp::Message& m) {
  namespace v1 = kiv::api::daemon::v1;
  if (const auto* runner = dynamic_cast<const v1::Runner*>(&m)) return &runner->labels();
  if (const auto* device = dynamic_cast<const v1::Device*>(&m)) return &device->labels();
  if (const auto* run = dynamic_cast<const v1::Run*>(&m)) return &run->labels();
  if (const auto* create = dynamic_cast<const v1::CreateRunRequest*>(&m)) return &create->labels();
  if (const auto* runner = dynamic_cast<const v1::CreateRunnerRequest*>(&m)) return &runner->labels();
  return nullptr;
}

class Writer {
 public:
  explicit Writer(std::string& out) : out_(out) {}

  base::Status<std::string> message(const gp::Message& m) {
    const gp::Descriptor* d = m.GetDescriptor();
    const gp::Reflection& r = *m.GetReflection();
    out_.push_back('{');
    bool first = true;
    auto property = [&](const FieldDescriptor& f) {
      if (!first) out_.push_back(',');
      first = false;
      base::append_json_string(out_, f.json_name());
      out_.push_back(':');
    };
    for (int i = 0; i < d->field_count(); ++i) {
      const FieldDescriptor& f = *d->field(i);
      if (f.is_map()) {
        property(f);
        labels(m, f);
        continue;
      }
      if (f.is_repeated()) {
        int count = r.FieldSize(m, &f);
        if (f.cpp_type() == FieldDescriptor::CPPTYPE_ENUM && count == 0) continue;
        property(f);
        out_.push_back('[');
        for (int k = 0; k < count; ++k) {
          if (k > 0) out_.push_back(',');
          switch (f.cpp_type()) {
            case FieldDescriptor::CPPTYPE_ENUM: enum_value(*f.enum_type(), r.GetRepeatedEnumValue(m, &f, k), out_); break;
            case FieldDescriptor::CPPTYPE_STRING: base::append_json_string(out_, r.GetRepeatedString(m, &f, k)); break;
            case FieldDescriptor::CPPTYPE_MESSAGE:
              if (auto status = message(r.GetRepeatedMessage(m, &f, k)); !status) return status;
              break;
            default: out_ += "null"; break;
          }
        }
        out_.push_back(']');
        continue;
      }
      switch (f.cpp_type()) {
        case FieldDescriptor::CPPTYPE_MESSAGE: {
          const gp::Descriptor* type = f.message_type();
          bool present = r.HasField(m, &f);
          const bool duration = type == gp::Duration::descriptor();
          if (duration || type == gp::Timestamp::descriptor()) {
            if (!present) break;
            const gp::Message& value = r.GetMessage(m, &f);
            std::string text;
            if (duration) {
              const auto& d_value = static_cast<const gp::Duration&>(value);
              text = duration_text(d_value.seconds(), d_value.nanos());
            } else {
              const auto& t_value = static_cast<const gp::Timestamp&>(value);
              auto stamp = timestamp_text(t_value.seconds(), t_value.nanos());
              if (!stamp) return base::err(stamp.error());
              text = std::move(stamp).value();
            }
            property(f);
            base::append_json_string(out_, text);
            break;
          }
          property(f);
          if (!present) {
            out_ += "null";
          } else if (auto status = message(r.GetMessage(m, &f)); !status) {
            return status;
          }
          break;
        }
        case FieldDescriptor::CPPTYPE_ENUM: {
          int number = r.GetEnumValue(m, &f);
          if (d == kiv::api::daemon::v1::CheckResponse::descriptor()) {
            property(f);
            out_ += std::to_string(number);
            break;
          }
          if (number == 0) break;
          property(f);
          enum_value(*f.enum_type(), number, out_);
          break;
        }
        case FieldDescriptor::CPPTYPE_STRING: {
          std::string scratch;
          const std::string& value = r.GetStringReference(m, &f, &scratch);
          if (value.empty() && leaves_out_zero_scalars(d)) break;
          property(f);
          base::append_json_string(out_, value);
          break;
        }
        case FieldDescriptor::CPPTYPE_BOOL: {
          bool value = r.GetBool(m, &f);
          if (!value && leaves_out_zero_scalars(d)) break;
          property(f);
          out_ += value ? "true" : "false";
          break;
        }
        case FieldDescriptor::CPPTYPE_UINT64: {
          // 64-bit counts travel as decimal strings.
          std::uint64_t value = r.GetUInt64(m, &f);
          if (value == 0) break;
          property(f);
          out_ += "\"" + std::to_string(value) + "\"";
          break;
        }
        case FieldDescriptor::CPPTYPE_UINT32: property(f); out_ += std::to_string(r.GetUInt32(m, &f)); break;
        case FieldDescriptor::CPPTYPE_INT32: property(f); out_ += std::to_string(r.GetInt32(m, &f)); break;
        case FieldDescriptor::CPPTYPE_INT64: property(f); out_ += "\"" + std::to_string(r.GetInt64(m, &f)) + "\""; break;
        case FieldDescriptor::CPPTYPE_DOUBLE: property(f); out_ += base::format_json_number(r.GetDouble(m, &f)); break;
        case FieldDescriptor::CPPTYPE_FLOAT: property(f); out_ += base::format_json_number(r.GetFloat(m, &f)); break;
      }
    }
    out_.push_back('}');
    return base::Ok{};
  }

 private:
  std::string& out_;

  // Entries in ascending byte order of their keys, so equal maps write alike.
  void labels(const gp::Message& m, const FieldDescriptor& f) {
    std::vector<std::pair<std::string_view, std::string_view>> entries;
    std::vector<std::pair<std::string, std::string>> owned;
    if (const auto* map = labels_of(m)) {
      entries.reserve(map->size());
      for (const auto& [key, value] : *map) entries.emplace_back(key, value);
    } else {
      // Another string map: through reflection.
      const gp::Reflection& r = *m.GetReflection();
      for (int k = 0; k < r.FieldSize(m, &f); ++k) {
        const gp::Message& entry = r.GetRepeatedMessage(m, &f, k);
        const gp::Reflection& er = *entry.GetReflection();
        owned.emplace_back(er.GetString(entry, f.message_type()->map_key()),
                           er.GetString(entry, f.message_type()->map_value()));
      }
      for (const auto& [key, value] : owned) entries.emplace_back(key, value);
    }
    std::sort(entries.begin(), entries.end());
    out_.push_back('{');
    for (std::size_t k = 0; k < entries.size(); ++k) {
      if (k > 0) out_.push_back(',');
      base::append_json_string(out_, entries[k].first);
      out_.push_back(':');
      base::append_json_string(out_, entries[k].second);
    }
    out_.push_back('}');
  }
};

}  // namespace

base::Status<std::string> write(const google::protobuf::Message& message, std::string& out) {
  std::size_t start = out.size();
  auto status = Writer(out).message(message);
  if (!status) out.resize(start);
  return status;
}

std::string device_platform(std::int32_t number) {
  return enum_named(kiv::api::daemon::v1::DevicePlatform_descriptor(), number);
}
std::string run_phase(std::int32_t number) { return enum_named(kiv::api::daemon::v1::RunPhase_descriptor(), number); }
std::string runner_lifecycle(std::int32_t number) {
  return enum_named(kiv::api::daemon::v1::RunnerLifecycle_descriptor(), number);
}

}  // namespace kiv::api_proto::json
