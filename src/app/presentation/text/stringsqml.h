#pragma once

#include "app/text/stringstable.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>

class QJSEngine;
class QQmlEngine;

namespace corvane {

// The texts for QML, as the singleton `Strings`: one property per text of the table
// (`Strings.addKey`); a text with arguments is its pattern (`Strings.pingResult.arg(3).arg(10)`).
// Every property notifies when the language changes, so texts on screen change in place.
class StringsQml : public QObject
{
    Q_OBJECT
    QML_NAMED_ELEMENT(Strings)
    QML_SINGLETON
    // "system", "english" or "russian": the setting; useRu: what it means right now.
    Q_PROPERTY(QString language READ language NOTIFY languageChanged)
    Q_PROPERTY(bool useRu READ useRu NOTIFY languageChanged)
#define CORVANE_TEXT_PROPERTY(id, english, russian) Q_PROPERTY(QString id READ id NOTIFY languageChanged)
    CORVANE_TEXTS(CORVANE_TEXT_PROPERTY)
    CORVANE_TEXTS_WITH_ARGUMENTS(CORVANE_TEXT_PROPERTY)
#undef CORVANE_TEXT_PROPERTY

public:
    static StringsQml &instance();
    static StringsQml *create(QQmlEngine *qmlEngine, QJSEngine *jsEngine);

    QString language() const;
    bool useRu() const;

#define CORVANE_TEXT_GETTER(id, english, russian) \
    QString id() const { return S::lookup(TextId::id); }
    CORVANE_TEXTS(CORVANE_TEXT_GETTER)
    CORVANE_TEXTS_WITH_ARGUMENTS(CORVANE_TEXT_GETTER)
#undef CORVANE_TEXT_GETTER

Q_SIGNALS:
    void languageChanged();

private:
    StringsQml();
};

} // namespace corvane
