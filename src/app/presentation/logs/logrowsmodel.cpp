/*
 * Serves a deque of numbered log entries to QML as a flat list, deriving texts and colours from
 * the entry on request. Each change sits inside the matching begin and end calls of the base
 * class, so views stay in step with the rows. Sequences are expected to rise from front to back,
 * since dropBefore() stops at the first row it keeps.
 */
#include "app/presentation/logs/logrowsmodel.h"

#include "app/presentation/logs/logstyle.h"

namespace corvane {

LogRowsModel::LogRowsModel(QObject *parent)
    : QAbstractListModel(parent)
{ }

int LogRowsModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

QVariant LogRowsModel::data(const QModelIndex &index, int role) const
{
    // entryAt() has no range check of its own, so an unsuitable index must be stopped here.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const AppLogEntry &e = entryAt(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case PlainTextRole:
        return e.toPlainText();
    case TimeLabelRole:
        return e.timeLabel();
    case SourceNameRole:
        return appLogSourceName(e.source);
    case MessageRole:
        return e.isSession ? QStringLiteral("—— ") + e.message + QStringLiteral(" ——") : e.message;
    case LevelRole:
        return static_cast<int>(e.level);
    case IsSessionRole:
        return e.isSession;
    case LevelColorRole:
        return logLevelColor(e.level);
    case SequenceRole:
        // Passed as a double, the number type of JavaScript, which holds whole numbers exactly up
        // to 2^53.
        return static_cast<double>(rows_[static_cast<size_t>(index.row())].sequence);
    default:
        return {};
    }
}

QHash<int, QByteArray> LogRowsModel::roleNames() const
{
    return {
        { TimeLabelRole, "timeLabel" },
        { SourceNameRole, "sourceName" },
        { MessageRole, "message" },
        { LevelRole, "level" },
        { IsSessionRole, "isSession" },
        { LevelColorRole, "levelColor" },
        { PlainTextRole, "plainText" },
        { SequenceRole, "sequence" },
    };
}

void LogRowsModel::replace(std::deque<Row> rows)
{
    // A reset makes views discard what they know and read every row again, unlike the narrower
    // notices in append() and dropBefore().
    beginResetModel();
    rows_ = std::move(rows);
    endResetModel();
}

void LogRowsModel::append(Row row)
{
    // The new row's index is the size before the insert: with 3 rows it is 3.
    const int at = static_cast<int>(rows_.size());
    beginInsertRows({}, at, at);
    rows_.push_back(std::move(row));
    endInsertRows();
}

void LogRowsModel::dropBefore(qint64 sequence)
{
    int count = 0;
    // With sequences 4, 5, 7 and a limit of 7 the count is 2: rows 0 and 1 go and 7 stays.
    while (count < static_cast<int>(rows_.size()) && rows_[static_cast<size_t>(count)].sequence < sequence)
        ++count;
    // Removing nothing would announce a last row of -1, which beginRemoveRows() does not accept.
    if (count == 0)
        return;
    beginRemoveRows({}, 0, count - 1);
    rows_.erase(rows_.begin(), rows_.begin() + count);
    endRemoveRows();
}

} // namespace corvane
