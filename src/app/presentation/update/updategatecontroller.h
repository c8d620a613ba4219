#pragma once

#include "app/services/update/updateconfig.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

namespace corvane {

class AppNavigator;
class UpdateConfigService;

// The logic of UpdateGate: follows the registry's UpdateConfigService and opens the update
// dialog over the root navigator when an update is required. A mandatory dialog comes back
// whenever it closes; an optional one, once closed, stays away for the run.
//     UpdateGateController { id: controller }  // controller.kind === UpdateGateController.Mandatory
class UpdateGateController : public QObject, public QQmlParserStatus
{
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    Q_PROPERTY(QUrl dialog READ dialog WRITE setDialog NOTIFY dialogChanged)
    Q_PROPERTY(bool showing READ showing NOTIFY showingChanged)
    Q_PROPERTY(bool dismissed READ dismissed NOTIFY dismissedChanged)
    // What the update policy has decided so far.
    Q_PROPERTY(Kind kind READ kind NOTIFY kindChanged)

public:
    // Pending: nothing decided yet; None: no update needed (or no usable policy).
    enum class Kind { Pending, None, Optional, Mandatory };
    Q_ENUM(Kind)

    static const QUrl defaultDialog;

    explicit UpdateGateController(QObject *parent = nullptr);

    QUrl dialog() const { return dialog_; }
    void setDialog(const QUrl &dialog);
    bool showing() const { return showing_; }
    bool dismissed() const { return dismissed_; }
    Kind kind() const;

    void classBegin() override { }
    void componentComplete() override;

Q_SIGNALS:
    void dialogChanged();
    void showingChanged();
    void dismissedChanged();
    void kindChanged();

private:
    void rebuild();
    // The conditions under which the dialog may open now; gives the configuration to show.
    std::optional<UpdateConfig> dialogDue() const;
    void tryOpen();
    static QCoro::Task<> open(QPointer<UpdateGateController> self, UpdateConfig config);
    void setShowing(bool showing);
    void setDismissed(bool dismissed);

    std::shared_ptr<UpdateConfigService> service_;
    std::shared_ptr<AppNavigator> navigator_;
    Kind kind_ = Kind::Pending;
    QUrl dialog_ = defaultDialog;
    bool showing_ = false;
    bool dismissed_ = false;
    bool openScheduled_ = false;
    QMetaObject::Connection waitForNavigator_;
};

} // namespace corvane
