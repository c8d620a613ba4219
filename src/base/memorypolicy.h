#pragma once

namespace corvane::memory {

// The allocator settings of the whole program, applied first thing in main() before any thread
// starts. The benchmarks apply them too, so that they measure what the program does.
void applyProcessPolicy();

// Hands the heap's free pages back to the system; for the moments when heavy work has settled.
void releaseFreePages();

} // namespace corvane::memory
