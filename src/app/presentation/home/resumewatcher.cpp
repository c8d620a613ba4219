/*
 * Remembers the last application state and emits resumed() when a change leads into active from
 * something else.
 */
#include "app/presentation/home/resumewatcher.h"

#include <QGuiApplication>

namespace corvane {

ResumeWatcher::ResumeWatcher(QObject *parent)
    : QObject(parent)
    , last_(QGuiApplication::applicationState())
{
    // Under a plain QCoreApplication the cast gives null and no connection is made.
    if (auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        connect(app, &QGuiApplication::applicationStateChanged, this, &ResumeWatcher::onStateChanged);
}

void ResumeWatcher::onStateChanged(Qt::ApplicationState state)
{
    const Qt::ApplicationState before = last_;
    // Stored before the signal, so a handler that reads lastState() gets the new state.
    last_ = state;
    if (state == Qt::ApplicationActive && before != Qt::ApplicationActive)
        Q_EMIT resumed();
}

} // namespace corvane
