#pragma once

#include <QString>

namespace corvane::test {

// The outbound the program's link compiler makes of a share link for the v2ray installed here,
// tagged `tag`, with `mark` on its sockets (0: none); JSON text, or empty with the reason in *error.
QString linkOutbound(const QString &link, const QString &tag, unsigned mark, QString *error);

} // namespace corvane::test
