/*
 * Serves a fixed table of routing categories as list rows and tracks which are chosen.
 * Construction starts an asynchronous read of the stored choice; that read and each toggle both go
 * through setSelected, which updates the list and notifies views. A toggle then hands the whole
 * new list to the repository without waiting for the write.
 */
#include "app/presentation/home/routingcategoriesmodel.h"

#include "app/text/applanguagescope.h"
#include "base/async.h"
#include "app/data/routingcategories.h"
#include "app/data/localdatasource.h"
#include "app/presentation/viewbridge.h"
#include "app/services/tunnel/routingsupport.h"

#include <QPointer>

namespace corvane {

RoutingCategoriesModel::RoutingCategoriesModel(std::shared_ptr<LocalDataSource> repository, bool available, QObject *parent)
    : QAbstractListModel(parent)
    , repository_(std::move(repository))
    , available_(available)
{
    // The labels are texts of the current language.
    connect(&AppLanguageScope::instance(), &AppLanguageScope::currentChanged, this, [this] {
        // With no rows the last index would be row -1, which is invalid.
        if (rowCount() > 0)
            Q_EMIT dataChanged(index(0), index(rowCount() - 1), { LabelRole });
    });
    if (repository_)
        fireAndForget(load());
}

RoutingCategoriesModel *RoutingCategoriesModel::create(QQmlEngine *, QJSEngine *)
{
    // Without a registered RoutingSupport, categories count as available.
    const std::shared_ptr<RoutingSupport> support = optionalServiceForView<RoutingSupport>();
    return new RoutingCategoriesModel(
        serviceForView<LocalDataSource>("RoutingCategories"), !support || support->categoriesAvailable);
}

int RoutingCategoriesModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(routingCategories().size());
}

QVariant RoutingCategoriesModel::data(const QModelIndex &index, int role) const
{
    // Rejects rows outside the table, so the at() below stays in range.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const RoutingCategory &category = routingCategories().at(index.row());
    switch (role) {
    case CategoryIdRole:
        return category.id;
    case Qt::DisplayRole:
    case LabelRole:
        return category.label();
    case SelectedRole:
        // Nothing looks chosen while nothing can be: the stored choice waits for a core that can.
        return available_ && selected_.contains(category.id);
    default:
        return {};
    }
}

QHash<int, QByteArray> RoutingCategoriesModel::roleNames() const
{
    return { { CategoryIdRole, "categoryId" }, { LabelRole, "label" }, { SelectedRole, "selected" } };
}

QCoro::Task<> RoutingCategoriesModel::load()
{
    // The model can be destroyed while the read is suspended; the guard then turns null, and the
    // local shared pointer keeps the repository alive until the read ends.
    QPointer<RoutingCategoriesModel> self(this);
    const std::shared_ptr<LocalDataSource> repository = repository_;
    const QStringList stored = co_await repository->getRoutingCategories();
    if (!self)
        co_return;
    setSelected(stored);
    // Set after the selection, so handlers of loadedChanged already see the stored choice; it is
    // sent even when that choice is empty.
    if (!loaded_) {
        loaded_ = true;
        Q_EMIT loadedChanged();
    }
}

void RoutingCategoriesModel::toggle(const QString &category)
{
    if (!available_)
        return;
    QStringList next = selected_;
    // With [a, b] chosen, toggling a gives [b]; toggling it again gives [b, a].
    if (!next.removeOne(category))
        next.append(category);
    setSelected(next);
    if (repository_)
        fireAndForget(repository_->setRoutingCategories(next));
}

void RoutingCategoriesModel::setSelected(const QStringList &selected)
{
    if (selected == selected_)
        return;
    const QStringList before = selected_;
    selected_ = selected;
    const QList<RoutingCategory> &categories = routingCategories();
    for (int row = 0; row < categories.size(); ++row) {
        const QString &id = categories.at(row).id;
        // Going from [a, b] to [b, c] reports rows a and c only; a mere reordering reports no row,
        // yet selectedChanged still follows.
        if (before.contains(id) != selected_.contains(id))
            Q_EMIT dataChanged(index(row), index(row), { SelectedRole });
    }
    Q_EMIT selectedChanged();
}

} // namespace corvane
