#pragma once

#include "app/services/ads/adconfig.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>

namespace corvane {

class AdConfigService;

// One fresh read of the ad configuration, made when the element is created (the top-up button
// asks anew each time it appears). The result is applied only while the element exists; the
// link follows the language.
//     FreshAdOffer { id: offer }  // offer.ready, offer.link
class FreshAdOffer : public QObject, public QQmlParserStatus
{
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    Q_PROPERTY(bool ready READ ready NOTIFY readyChanged)
    // The configured link for the language, or the built-in offer address without one.
    Q_PROPERTY(QString link READ link NOTIFY linkChanged)

public:
    explicit FreshAdOffer(QObject *parent = nullptr);

    bool ready() const { return ready_; }
    QString link() const;

    void classBegin() override { }
    void componentComplete() override;

Q_SIGNALS:
    void readyChanged();
    void linkChanged();

private:
    static QCoro::Task<> load(QPointer<FreshAdOffer> self, std::shared_ptr<AdConfigService> service);

    std::shared_ptr<AdConfigService> service_;
    bool ready_ = false;
    std::optional<AdConfig> config_;
};

} // namespace corvane
