#pragma once

#include "app/presentation/trafficcubit.h"

#include <QObject>
#include <QtQml/qqml.h>

#include <memory>

class QJSEngine;
class QQmlEngine;

namespace corvane {

// The registry's TrafficCubit as the QML singleton `TrafficCubit`, with the quota spelled out
// for the traffic block. Shows the unknown quota when the registry cannot build the cubit.
class TrafficCubitQml : public QObject
{
    Q_OBJECT
    QML_NAMED_ELEMENT(TrafficCubit)
    QML_SINGLETON
    // "unknown", "unlimited" or "limited".
    Q_PROPERTY(QString quotaKind READ quotaKind NOTIFY changed)
    Q_PROPERTY(bool isRefreshing READ isRefreshing NOTIFY changed)
    Q_PROPERTY(double usedFraction READ usedFraction NOTIFY changed)
    Q_PROPERTY(QString remainingLabel READ remainingLabel NOTIFY changed)
    Q_PROPERTY(QString usedLabel READ usedLabel NOTIFY changed)
    Q_PROPERTY(QString limitLabel READ limitLabel NOTIFY changed)
    Q_PROPERTY(bool isExhausted READ isExhausted NOTIFY changed)
    Q_PROPERTY(bool isRunningLow READ isRunningLow NOTIFY changed)
    Q_PROPERTY(qint64 remainingBytes READ remainingBytes NOTIFY changed)

public:
    // Not default-constructible, so that Qt 6.4 builds it through create().
    explicit TrafficCubitQml(std::shared_ptr<TrafficCubit> cubit, QObject *parent = nullptr);

    static TrafficCubitQml *create(QQmlEngine *qmlEngine, QJSEngine *jsEngine);

    QString quotaKind() const;
    bool isRefreshing() const { return state().isRefreshing(); }
    double usedFraction() const { return state().quota().usedFraction(); }
    QString remainingLabel() const { return state().quota().remainingLabel(); }
    QString usedLabel() const { return state().quota().usedLabel(); }
    QString limitLabel() const { return state().quota().limitLabel(); }
    bool isExhausted() const { return state().quota().isExhausted(); }
    bool isRunningLow() const { return state().quota().isRunningLow(); }
    qint64 remainingBytes() const { return state().quota().remainingBytes(); }

    Q_INVOKABLE void load();
    Q_INVOKABLE void refresh(bool force = false);

Q_SIGNALS:
    void changed();

private:
    TrafficState state() const { return cubit_ ? cubit_->state() : TrafficState(); }

    std::shared_ptr<TrafficCubit> cubit_;
};

} // namespace corvane
