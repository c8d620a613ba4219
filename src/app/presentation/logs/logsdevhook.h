#pragma once

namespace corvane {

// Developer and test hooks of the logs page in the real program, each off unless its
// environment variable is set:
//   CORVANE_OPEN_LOGS=1          push the logs page once the root is up (it has no other way in
//                                until the settings page exists);
//   CORVANE_LOGS_FEED_RATE=N     write N mixed records a second through the logger;
//   CORVANE_FRAME_STATS=S        print frame-time figures of the window every S seconds.
void installLogsDevHooks();

} // namespace corvane
