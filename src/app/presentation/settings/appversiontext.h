#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace corvane {

// The text under the settings list: the program's version and, when known, the core's on the
// next line. Empty until both have been read (once per object, after it is made).
class AppVersionText : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString text READ text NOTIFY textChanged)

public:
    explicit AppVersionText(QObject *parent = nullptr);

    QString text() const { return text_; }

    // Empty without the program's version.
    static QString compose(const std::optional<QString> &appVersion, const std::optional<QString> &coreVersion);

Q_SIGNALS:
    void textChanged();

private:
    void read();

    QString text_;
};

} // namespace corvane
