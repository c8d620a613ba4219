#pragma once

#include "app/blocs/serverselectionstate.h"

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace corvane {

// What the current-server row shows for a selection state: in "Fastest" mode the server that
// "Fastest" went to last time, otherwise the chosen one; the caption says "Fastest" only when
// such a target is known.
class CurrentServerView
{
    Q_GADGET
    QML_VALUE_TYPE(currentServerView)
    Q_PROPERTY(bool hasServer READ hasServer CONSTANT)
    // Empty without a server; the ping status is asked by this id.
    Q_PROPERTY(QString serverId READ serverId CONSTANT)
    Q_PROPERTY(QString countryCode READ countryCode CONSTANT)
    Q_PROPERTY(QString caption READ caption CONSTANT)
    Q_PROPERTY(QString name READ name CONSTANT)

public:
    CurrentServerView() = default;
    // Texts are made in the current language.
    static CurrentServerView of(const ServerSelectionState &state);

    bool hasServer() const { return !serverId_.isEmpty(); }
    const QString &serverId() const { return serverId_; }
    const QString &countryCode() const { return countryCode_; }
    // Upper case.
    const QString &caption() const { return caption_; }
    const QString &name() const { return name_; }

    bool operator==(const CurrentServerView &) const = default;

private:
    QString serverId_;
    QString countryCode_;
    QString caption_;
    QString name_;
};

} // namespace corvane
