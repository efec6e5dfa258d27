#pragma once
// The heaps of a command that loads the text recognition engines.

#include <cstddef>

namespace kiv::cli::commands {

// Loading the recognition engines and doubling the screen touch a few
// hundred megabytes of fresh memory, and the first touch of each 4 KiB
// page is a fault, which on a virtual machine costs more than the work in
// it. Grows the heap by `bytes` once, keeps what is freed for reuse instead
// of returning it, serves every block from the heap, and asks the kernel
// for transparent huge pages there (512 times fewer faults; honoured in
// its "madvise" and "always" modes). Call it before other threads start.
//
// Under an address-space or data limit (ulimit -v, ulimit -d) only what the
// command does not need otherwise is reserved (`reservable_heap`); a heap
// that cannot grow that far stays the ordinary heap.
//
// The first touch of fresh memory costs far more than its use (on a virtual
// machine about a millisecond per MiB even in huge pages, three in small
// ones): a thread of its own maps the heap's first `prefault` bytes, where
// the command's blocks are taken from first, while the command starts,
// loads its engines and captures the screen. It is stopped and joined when
// the process exits.
void use_huge_page_heap(std::size_t wanted, std::size_t prefault = 0);

// What to reserve of `wanted` when the limits leave `room` bytes
// (SIZE_MAX: no limit): all of it without a limit, else only what the room
// holds beyond the command's other needs, and nothing when that is too
// little to be worth it.
std::size_t reservable_heap(std::size_t wanted, std::size_t room);

// The recognition's threads allocate all the time: on one shared heap they
// queue for its lock, tens of thousands of waits in a call that cost a third
// of its time. Each heap beyond the first reserves up to 128 MiB of address
// space, though, which under a memory limit the command itself needs. Lets
// up to `heaps` threads allocate on heaps of their own where the limits
// leave room for them (`thread_heaps`), else keeps every thread on one heap.
void use_thread_heaps(int heaps);

// How many heaps to allow of `wanted` when the limits leave `room` bytes
// (SIZE_MAX: no limit): all without a limit or with room for their
// reservations beyond a recognition's own needs, else one.
int thread_heaps(int wanted, std::size_t room);

}  // namespace kiv::cli::commands
