#pragma once

class QQmlEngine;

namespace corvane {

// Installs the process-wide handlers of errors that nothing else caught: failures of tasks
// started with fireAndForget, and exceptions that reach std::terminate. Each is logged as
// "Uncaught async error" and reported once as uncaught. Call once, first thing at start-up.
void installGlobalErrorHandlers();

// The framework error handler: every error the QML engine reports is logged and filed as a
// fatal framework error. The engine still prints its warnings to stderr. Call once per engine,
// right after creating it.
void attachFrameworkErrorHandler(QQmlEngine &engine);

} // namespace corvane
