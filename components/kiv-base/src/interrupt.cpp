#include "kiv/base/interrupt.hpp"

#include <atomic>

namespace kiv::base {
namespace {

std::atomic<int> g_interrupt{0};
static_assert(std::atomic<int>::is_always_lock_free);

}  // namespace

void note_interrupt(int signal_number) noexcept { g_interrupt.store(signal_number); }
int interrupt_signal() noexcept { return g_interrupt.load(); }
void clear_interrupt() noexcept { g_interrupt.store(0); }

}  // namespace kiv::base
