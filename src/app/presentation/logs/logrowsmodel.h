#pragma once

#include "app/services/logging/applogbuffer.h"

#include <QAbstractListModel>
#include <QList>
#include <QtQml/qqmlregistration.h>

#include <deque>

namespace corvane {

// The rows the logs page shows: the visible entries, oldest first. Filled by LogsView, which
// either replaces all rows or appends one at the end and drops some at the front.
class LogRowsModel : public QAbstractListModel
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by LogsView")

public:
    enum Role {
        TimeLabelRole = Qt::UserRole + 1,
        SourceNameRole,
        MessageRole,
        LevelRole,
        IsSessionRole,
        LevelColorRole,
        PlainTextRole,
        SequenceRole,
    };
    Q_ENUM(Role)

    struct Row
    {
        qint64 sequence = 0; // the buffer's number of the entry
        AppLogEntry entry;
    };

    explicit LogRowsModel(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    const std::deque<Row> &rows() const { return rows_; }
    const AppLogEntry &entryAt(int row) const { return rows_[static_cast<size_t>(row)].entry; }
    void replace(std::deque<Row> rows);
    void append(Row row);
    // Drops the rows whose entries came before `sequence`; they sit at the front.
    void dropBefore(qint64 sequence);

private:
    std::deque<Row> rows_;
};

} // namespace corvane
