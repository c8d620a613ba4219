#pragma once

#include <QLoggingCategory>

namespace corvane {

// The helper's own lines (stderr, which systemd sends to the journal). They never carry the
// core's configuration or output.
Q_DECLARE_LOGGING_CATEGORY(lcHelper)

} // namespace corvane
