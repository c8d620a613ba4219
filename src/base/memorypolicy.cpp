#include "base/memorypolicy.h"

// Any C library header tells whether this is glibc.
#include <cstdlib>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace corvane::memory {

void applyProcessPolicy()
{
#if defined(__GLIBC__)
    // Every thread that allocates would get a heap of its own (render thread, workers, image
    // loading), each keeping freed pages; two are plenty for a program that mostly waits.
    mallopt(M_ARENA_MAX, 2);
    // A catalogue load builds tens of thousands of small strings and drops the previous ones.
    // By default every free at the top of the heap past 128 KiB goes back to the system and the
    // next load faults it in again, page by page, which costs more than the load's own work.
    // Up to 32 MiB of freed heap stays for reuse; start-up trims once it has settled.
    mallopt(M_TRIM_THRESHOLD, 32 * 1024 * 1024);
    // Small frees beyond the per-thread cache are merged at once instead of being parked in
    // fast bins: a catalogue dropped on the UI thread would otherwise leave tens of thousands of
    // them for the next larger request to sort out, and the load after it pays for that.
    mallopt(M_MXFAST, 0);
#endif
}

void releaseFreePages()
{
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

} // namespace corvane::memory
