#pragma once

namespace corvane {

// Hands the logger its sinks: the in-memory log of the logs page and the crash reports.
// Start-up calls it first; safe to call again.
void installLogSinks();

} // namespace corvane
