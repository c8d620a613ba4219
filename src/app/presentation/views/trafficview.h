#pragma once

#include "app/presentation/trafficstate.h"

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <memory>

class QJSEngine;
class QQmlEngine;

namespace corvane {

class TrafficCubit;

// The traffic quota of the stored subscription as the traffic block shows it. In QML: the
// singleton `Traffic`.
//     visible: Traffic.quotaKind !== Traffic.Unknown
class TrafficView : public QObject
{
    Q_OBJECT
    QML_NAMED_ELEMENT(Traffic)
    QML_SINGLETON
    Q_PROPERTY(QuotaKind quotaKind READ quotaKind NOTIFY changed)
    Q_PROPERTY(bool isRefreshing READ isRefreshing NOTIFY changed)
    Q_PROPERTY(double usedFraction READ usedFraction NOTIFY changed)
    Q_PROPERTY(QString remainingLabel READ remainingLabel NOTIFY changed)
    Q_PROPERTY(QString usedLabel READ usedLabel NOTIFY changed)
    Q_PROPERTY(QString limitLabel READ limitLabel NOTIFY changed)
    Q_PROPERTY(bool isExhausted READ isExhausted NOTIFY changed)
    Q_PROPERTY(bool isRunningLow READ isRunningLow NOTIFY changed)
    Q_PROPERTY(qint64 remainingBytes READ remainingBytes NOTIFY changed)

public:
    enum class QuotaKind { Unknown, Unlimited, Limited };
    Q_ENUM(QuotaKind)

    // Without a cubit the quota stays unknown.
    explicit TrafficView(std::shared_ptr<TrafficCubit> cubit, QObject *parent = nullptr);
    static TrafficView *create(QQmlEngine *qmlEngine, QJSEngine *jsEngine);

    QuotaKind quotaKind() const;
    bool isRefreshing() const { return state_.isRefreshing(); }
    double usedFraction() const { return state_.quota().usedFraction(); }
    QString remainingLabel() const { return state_.quota().remainingLabel(); }
    QString usedLabel() const { return state_.quota().usedLabel(); }
    QString limitLabel() const { return state_.quota().limitLabel(); }
    bool isExhausted() const { return state_.quota().isExhausted(); }
    bool isRunningLow() const { return state_.quota().isRunningLow(); }
    qint64 remainingBytes() const { return state_.quota().remainingBytes(); }

    // Shows the stored quota, without network.
    Q_INVOKABLE void load();
    // Fetches fresh figures; ignored while a refresh runs unless `force`.
    Q_INVOKABLE void refresh(bool force = false);

Q_SIGNALS:
    // Any of the properties changed.
    void changed();

private:
    void setState(const TrafficState &state);

    std::shared_ptr<TrafficCubit> cubit_;
    TrafficState state_;
};

} // namespace corvane
