#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <memory>

namespace corvane {

class VpnRepository;

// The routing categories chosen to bypass the tunnel, as the routing chips show and change them.
// Starts empty and takes the stored list once it has been read; a toggle shows at once and is
// then stored. In QML: `RoutingChipsModel {}` (over the registry's VpnRepository).
class RoutingChipsModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QStringList categories READ categories CONSTANT)
    Q_PROPERTY(QStringList selected READ selected NOTIFY selectedChanged)
    // False until the stored list has been read.
    Q_PROPERTY(bool loaded READ loaded NOTIFY loadedChanged)

public:
    explicit RoutingChipsModel(QObject *parent = nullptr);
    explicit RoutingChipsModel(std::shared_ptr<VpnRepository> repository, QObject *parent = nullptr);

    // The identifiers in display order.
    static QStringList categories();

    const QStringList &selected() const { return selected_; }
    bool loaded() const { return loaded_; }

    Q_INVOKABLE bool isSelected(const QString &category) const { return selected_.contains(category); }
    // Removes the category when chosen, else adds it at the end; the running connection is not
    // touched.
    Q_INVOKABLE void toggle(const QString &category);

Q_SIGNALS:
    void selectedChanged();
    void loadedChanged();

private:
    QCoro::Task<> load();

    std::shared_ptr<VpnRepository> repository_;
    QStringList selected_;
    bool loaded_ = false;
};

} // namespace corvane
