#pragma once
// A heap for a command that loads the text recognition engines.

#include <cstddef>

namespace kiv::cli::commands {

// Loading the recognition engines and doubling the screen touch a few
// hundred megabytes of fresh memory, and the first touch of each 4 KiB
// page is a fault, which on a virtual machine costs more than the work in
// it. Grows the heap by `bytes` once, keeps what is freed for reuse instead
// of returning it, serves every block from the heap, and asks the kernel
// for transparent huge pages there (512 times fewer faults; honoured in
// its "madvise" and "always" modes). Call it before other threads start.
void use_huge_page_heap(std::size_t bytes);

}  // namespace kiv::cli::commands
