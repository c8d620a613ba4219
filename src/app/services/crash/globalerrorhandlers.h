#pragma once

#include <QList>

class QQmlEngine;
class QQmlError;

namespace corvane {

// Installs the process-wide handlers of errors that nothing else caught: failures of tasks
// started with fireAndForget, and exceptions that reach std::terminate. Each is logged as
// "Uncaught zone error" and reported once as uncaught. Call once, first thing at start-up.
void installGlobalErrorHandlers();

// The framework error handler of an engine. Its warnings are logged as "QML warning" at warning
// level; errors that break the interface (a document that cannot be loaded, a message above
// warning level) are logged as "A user-interface framework error occurred" and filed as fatal
// framework errors, under the crash service's duplicate rule. The engine no longer prints to
// stderr itself: the log does. Call once per engine, right after creating it.
void attachFrameworkErrorHandler(QQmlEngine &engine);

// The errors of a document that could not be loaded at all (the root screen): logged and filed
// as above.
void reportComponentErrors(const QList<QQmlError> &errors);

} // namespace corvane
