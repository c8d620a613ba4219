#pragma once

#include "app/data/server.h"

#include <QList>
#include <QStringList>

#include <optional>

namespace corvane {

// The server of the first priority host that names one. A server is named by its node label when
// it has one, else by its host; both sides are compared trimmed and in lower case, and of two
// servers with one name the earlier wins. None when either list is empty or nothing matches.
std::optional<Server> pickServerByPriorityHosts(const QStringList &hosts, const QList<Server> &servers);

} // namespace corvane
