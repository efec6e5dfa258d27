#include "wire_plan.hpp"

#include <map>
#include <memory>
#include <mutex>

#include <google/protobuf/descriptor.h>
#include <google/protobuf/descriptor.pb.h>

namespace kiv::api_proto::detail {
namespace {

using google::protobuf::Descriptor;
using google::protobuf::FieldDescriptor;

const FieldPlan kUnknownField{};

struct PlanCache {
  std::mutex mutex;
  std::map<const Descriptor*, std::unique_ptr<MessagePlan>> plans;
};

PlanCache& cache() {
  static PlanCache* instance = new PlanCache;  // never destroyed: plans outlive every caller
  return *instance;
}

WireType wire_of(const FieldDescriptor& field) {
  switch (field.type()) {
    case FieldDescriptor::TYPE_DOUBLE:
    case FieldDescriptor::TYPE_FIXED64:
    case FieldDescriptor::TYPE_SFIXED64:
      return WireType::SixtyFourBit;
    case FieldDescriptor::TYPE_FLOAT:
    case FieldDescriptor::TYPE_FIXED32:
    case FieldDescriptor::TYPE_SFIXED32:
      return WireType::ThirtyTwoBit;
    case FieldDescriptor::TYPE_STRING:
    case FieldDescriptor::TYPE_BYTES:
    case FieldDescriptor::TYPE_MESSAGE:
      return WireType::LengthDelimited;
    case FieldDescriptor::TYPE_GROUP:
      return WireType::StartGroup;
    default:
      return WireType::Varint;
  }
}

MessagePlan& build(const Descriptor* descriptor, std::map<const Descriptor*, std::unique_ptr<MessagePlan>>& plans) {
  if (auto found = plans.find(descriptor); found != plans.end()) return *found->second;
  auto& plan = *plans.emplace(descriptor, std::make_unique<MessagePlan>()).first->second;
  int highest = 0;
  for (int i = 0; i < descriptor->field_count(); ++i) highest = std::max(highest, descriptor->field(i)->number());
  plan.fields.resize(static_cast<std::size_t>(highest) + 1);
  // A map entry adds no context entry of its own: the map field names it.
  bool map_entry = descriptor->options().map_entry();
  for (int i = 0; i < descriptor->field_count(); ++i) {
    const FieldDescriptor& field = *descriptor->field(i);
    FieldPlan& entry = plan.fields[static_cast<std::size_t>(field.number())];
    entry.wire = wire_of(field);
    entry.packable = field.is_repeated() && field.is_packable();
    switch (field.type()) {
      case FieldDescriptor::TYPE_STRING: entry.kind = FieldPlan::Kind::String; break;
      case FieldDescriptor::TYPE_BYTES: entry.kind = FieldPlan::Kind::Bytes; break;
      case FieldDescriptor::TYPE_MESSAGE:
      case FieldDescriptor::TYPE_GROUP: entry.kind = FieldPlan::Kind::Message; break;
      default: entry.kind = FieldPlan::Kind::Scalar; break;
    }
    if (!map_entry) entry.context = descriptor->name() + "." + field.name() + ": ";
  }
  for (int i = 0; i < descriptor->field_count(); ++i) {
    const FieldDescriptor& field = *descriptor->field(i);
    if (field.type() == FieldDescriptor::TYPE_MESSAGE || field.type() == FieldDescriptor::TYPE_GROUP) {
      const MessagePlan* nested = &build(field.message_type(), plans);
      plan.fields[static_cast<std::size_t>(field.number())].nested = nested;
    }
  }
  return plan;
}

}  // namespace

const char* wire_type_name(WireType type) {
  switch (type) {
    case WireType::Varint: return "Varint";
    case WireType::SixtyFourBit: return "SixtyFourBit";
    case WireType::LengthDelimited: return "LengthDelimited";
    case WireType::StartGroup: return "StartGroup";
    case WireType::EndGroup: return "EndGroup";
    case WireType::ThirtyTwoBit: return "ThirtyTwoBit";
  }
  return "Varint";
}

const FieldPlan& MessagePlan::field(std::uint32_t number) const {
  return number < fields.size() ? fields[number] : kUnknownField;
}

const MessagePlan& plan_for(const Descriptor* descriptor) {
  PlanCache& c = cache();
  std::lock_guard lock(c.mutex);
  return build(descriptor, c.plans);
}

}  // namespace kiv::api_proto::detail
