#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace corvane {

// Tells when the application comes back to the foreground (active after being anything else),
// from the first return after it was made on:
//     OnResume { onResumed: Traffic.refresh(false) }
// The state it compares with is taken once when it is made and then only from the change
// notifications, so the first change is seen like every later one.
class ResumeWatcher : public QObject
{
    Q_OBJECT
    QML_NAMED_ELEMENT(OnResume)

public:
    explicit ResumeWatcher(QObject *parent = nullptr);

    // What the application state was after the last change this watcher saw.
    Qt::ApplicationState lastState() const { return last_; }

Q_SIGNALS:
    void resumed();

private:
    void onStateChanged(Qt::ApplicationState state);

    Qt::ApplicationState last_;
};

} // namespace corvane
