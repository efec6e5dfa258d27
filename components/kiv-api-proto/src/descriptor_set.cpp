#include "kiv/api_proto/descriptor_set.hpp"

#include <algorithm>
#include <cstddef>
#include <map>
#include <set>

#include <google/protobuf/descriptor.h>
#include <google/protobuf/descriptor.pb.h>
#include <google/protobuf/descriptor_database.h>

#include "kiv/api_proto/codec.hpp"

namespace kiv::api_proto {
namespace detail {
extern const unsigned char stored_descriptor_set_bytes[];
extern const std::size_t stored_descriptor_set_size;
}  // namespace detail

namespace {

namespace gp = google::protobuf;

// Collects the pool's first complaint.
class FirstError : public gp::DescriptorPool::ErrorCollector {
 public:
  std::string text;
  void AddError(const std::string& filename, const std::string& element_name, const gp::Message*, ErrorLocation,
                const std::string& message) override {
    if (!text.empty()) return;
    text = filename + ": " + (element_name.empty() ? "" : element_name + ": ") + message;
  }
};

std::string invalid(std::string_view why) { return "invalid embedded descriptor set: " + std::string(why); }

void append_varint(std::string& out, std::uint64_t v) {
  while (v >= 0x80) {
    out.push_back(static_cast<char>((v & 0x7F) | 0x80));
    v >>= 7;
  }
  out.push_back(static_cast<char>(v));
}

}  // namespace

std::string_view stored_descriptor_set() {
  return {reinterpret_cast<const char*>(detail::stored_descriptor_set_bytes), detail::stored_descriptor_set_size};
}

base::Result<std::string> descriptor_set_for_services(const std::vector<std::string>& services) {
  return detail::descriptor_set_for_services_in(stored_descriptor_set(), services);
}

namespace detail {

base::Result<std::string> descriptor_set_for_services_in(std::string_view set,
                                                         const std::vector<std::string>& services) {
  // 1. Decode the set into a pool that takes its files in any order, and
  //    build every file, so a broken set is found here.
  gp::FileDescriptorSet decoded;
  if (auto status = decode(set, decoded); !status) return base::err(invalid(status.error().message));
  gp::SimpleDescriptorDatabase database;
  std::map<std::string, std::string> records;  // file name -> its encoded record, as stored
  for (const auto& file : decoded.file()) {
    if (!database.Add(file)) return base::err(invalid("file " + file.name() + " is listed twice"));
  }
  // The stored records themselves, so that a cut repeats them byte for byte.
  {
    gp::FileDescriptorSet one;
    std::size_t index = 0;
    const char* p = set.data();
    const char* end = p + set.size();
    while (p < end) {
      // Field 1, length-delimited: the set held nothing else (decode checked the wire form).
      std::uint64_t key = 0, len = 0;
      int shift = 0;
      while (true) {
        auto b = static_cast<unsigned char>(*p++);
        key |= static_cast<std::uint64_t>(b & 0x7F) << shift;
        shift += 7;
        if (b < 0x80) break;
      }
      shift = 0;
      while (true) {
        auto b = static_cast<unsigned char>(*p++);
        len |= static_cast<std::uint64_t>(b & 0x7F) << shift;
        shift += 7;
        if (b < 0x80) break;
      }
      if (key != 0x0A || index >= static_cast<std::size_t>(decoded.file_size())) {
        return base::err(invalid("unexpected field in FileDescriptorSet"));
      }
      records[decoded.file(static_cast<int>(index)).name()] = std::string(p, static_cast<std::size_t>(len));
      p += len;
      ++index;
    }
  }
  FirstError errors;
  gp::DescriptorPool pool(&database, &errors);
  for (const auto& file : decoded.file()) {
    if (pool.FindFileByName(file.name()) == nullptr) {
      return base::err(invalid(errors.text.empty() ? "cannot build " + file.name() : errors.text));
    }
  }

  // 2. The file of each service.
  std::vector<std::string> stack;
  for (const auto& name : services) {
    const gp::ServiceDescriptor* service = pool.FindServiceByName(name);
    if (service == nullptr) return base::err("unknown gRPC service: " + name);
    stack.push_back(service->file()->name());
  }

  // 3. Their imports, depth first.
  std::set<std::string> visited;
  while (!stack.empty()) {
    std::string name = std::move(stack.back());
    stack.pop_back();
    if (visited.count(name) != 0) continue;
    const gp::FileDescriptor* file = pool.FindFileByName(name);
    if (file == nullptr) return base::err("descriptor dependency is missing: " + name);
    visited.insert(name);
    for (int i = 0; i < file->dependency_count(); ++i) stack.push_back(file->dependency(i)->name());
  }

  // 4-6. In byte order of the names (std::set's order), one record per file.
  std::string out;
  for (const auto& name : visited) {
    auto record = records.find(name);
    if (record == records.end()) return base::err("descriptor dependency is missing: " + name);
    out.push_back(0x0A);
    append_varint(out, record->second.size());
    out += record->second;
  }
  return out;
}

}  // namespace detail
}  // namespace kiv::api_proto
