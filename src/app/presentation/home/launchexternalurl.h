#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <QUrl>

#include <optional>

namespace corvane {

// The address in `text`, or none when it is no absolute address (a scheme is required: a bare
// word has nothing to open it with).
std::optional<QUrl> parseExternalUrl(const QString &text);

// Asks the platform to open `text` outside the application (the browser, or the program that
// handles its scheme). Gives whether it was opened; text that is no address opens nothing.
QCoro::Task<bool> launchExternalUrl(QString text);

} // namespace corvane
