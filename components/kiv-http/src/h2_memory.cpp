#include "h2_memory.hpp"

#include <cstdlib>
#include <cstring>

namespace kiv::http::detail {

namespace {

// Before each block: its size class (kLarge: malloc's own) and what it holds.
struct alignas(std::max_align_t) Prefix {
  std::size_t size_class;
  std::size_t capacity;
};

constexpr std::size_t kLarge = static_cast<std::size_t>(-1);
constexpr std::size_t kSmallest = 64;

std::size_t class_of(std::size_t size, std::size_t classes) {
  std::size_t capacity = kSmallest;
  for (std::size_t index = 0; index < classes; ++index, capacity *= 2)
    if (size <= capacity) return index;
  return kLarge;
}

Prefix* prefix_of(void* pointer) { return static_cast<Prefix*>(pointer) - 1; }

}  // namespace

H2Memory::H2Memory() {
  mem_.mem_user_data = this;
  mem_.malloc = [](std::size_t size, void* self) { return static_cast<H2Memory*>(self)->allocate(size); };
  mem_.free = [](void* pointer, void* self) { static_cast<H2Memory*>(self)->release(pointer); };
  mem_.calloc = [](std::size_t count, std::size_t size, void* self) -> void* {
    if (size != 0 && count > static_cast<std::size_t>(-1) / size) return nullptr;
    void* pointer = static_cast<H2Memory*>(self)->allocate(count * size);
    if (pointer) std::memset(pointer, 0, count * size);
    return pointer;
  };
  mem_.realloc = [](void* pointer, std::size_t size, void* self) {
    return static_cast<H2Memory*>(self)->resize(pointer, size);
  };
}

H2Memory::~H2Memory() {
  for (auto* block : free_)
    while (block) {
      auto* next = block->next;
      std::free(prefix_of(block));
      block = next;
    }
}

void* H2Memory::allocate(std::size_t size) {
  std::size_t size_class = class_of(size, kClasses);
  if (size_class != kLarge && free_[size_class]) {
    auto* block = free_[size_class];
    free_[size_class] = block->next;
    kept_ -= kSmallest << size_class;
    return block;
  }
  std::size_t capacity = size_class == kLarge ? size : kSmallest << size_class;
  if (capacity > static_cast<std::size_t>(-1) - sizeof(Prefix)) return nullptr;
  auto* prefix = static_cast<Prefix*>(std::malloc(sizeof(Prefix) + capacity));
  if (!prefix) return nullptr;
  prefix->size_class = size_class;
  prefix->capacity = capacity;
  return prefix + 1;
}

void H2Memory::release(void* pointer) {
  if (!pointer) return;
  auto* prefix = prefix_of(pointer);
  std::size_t size_class = prefix->size_class;
  if (size_class == kLarge || kept_ + prefix->capacity > kKeptBytes) {
    std::free(prefix);
    return;
  }
  auto* block = static_cast<Block*>(pointer);
  block->next = free_[size_class];
  free_[size_class] = block;
  kept_ += prefix->capacity;
}

void* H2Memory::resize(void* pointer, std::size_t size) {
  if (!pointer) return allocate(size);
  std::size_t capacity = prefix_of(pointer)->capacity;
  if (size <= capacity) return pointer;
  void* moved = allocate(size);
  if (!moved) return nullptr;
  std::memcpy(moved, pointer, capacity < size ? capacity : size);
  release(pointer);
  return moved;
}

}  // namespace kiv::http::detail
