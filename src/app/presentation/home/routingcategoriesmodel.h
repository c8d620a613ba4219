#pragma once

#include <QAbstractListModel>
#include <QCoro/QCoroTask>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <memory>

class QJSEngine;
class QQmlEngine;

namespace corvane {

class LocalDataSource;

// The routing categories as the routing chips show them, one row each in display order, with
// whether the user chose to send it around the tunnel. Starts with nothing chosen and takes the
// stored choice once it has been read; a toggle shows at once and is then stored. In QML: the
// singleton `RoutingCategories`.
//     Repeater { model: RoutingCategories; RoutingChip { label: model.label } }
class RoutingCategoriesModel : public QAbstractListModel
{
    Q_OBJECT
    QML_NAMED_ELEMENT(RoutingCategories)
    QML_SINGLETON
    // The chosen identifiers, in the order they were chosen.
    Q_PROPERTY(QStringList selected READ selected NOTIFY selectedChanged)
    // False until the stored choice has been read.
    Q_PROPERTY(bool loaded READ loaded NOTIFY loadedChanged)
    // False when the running engine cannot apply categories: the chips are greyed and inert.
    Q_PROPERTY(bool available READ available CONSTANT)

public:
    enum Role { CategoryIdRole = Qt::UserRole + 1, LabelRole, SelectedRole };
    Q_ENUM(Role)

    // Without a repository nothing is read or stored.
    explicit RoutingCategoriesModel(
        std::shared_ptr<LocalDataSource> repository, bool available = true, QObject *parent = nullptr);
    static RoutingCategoriesModel *create(QQmlEngine *qmlEngine, QJSEngine *jsEngine);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

    const QStringList &selected() const { return selected_; }
    bool loaded() const { return loaded_; }
    bool available() const { return available_; }

    Q_INVOKABLE bool isSelected(const QString &category) const { return selected_.contains(category); }
    // Removes the category when chosen, else adds it at the end; the running connection is not
    // touched. Does nothing while unavailable.
    Q_INVOKABLE void toggle(const QString &category);

Q_SIGNALS:
    void selectedChanged();
    void loadedChanged();

private:
    QCoro::Task<> load();
    // Replaces the choice and tells views about the rows whose choice changed.
    void setSelected(const QStringList &selected);

    std::shared_ptr<LocalDataSource> repository_;
    QStringList selected_;
    bool loaded_ = false;
    bool available_ = true;
};

} // namespace corvane
