#pragma once

#include "app/data/credentialstore.h"
#include "app/data/localdatasource.h"
#include "app/data/settingskeyvaluestore.h"

#include <QCoro/QCoroTask>
#include <QEventLoop>
#include <QObject>
#include <QQmlEngine>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <exception>
#include <memory>
#include <optional>
#include <ostream>
#include <type_traits>

// Readable values in failure messages.
inline void PrintTo(const QString &text, std::ostream *os)
{
    *os << '"' << text.toStdString() << '"';
}
inline void PrintTo(const QStringList &list, std::ostream *os)
{
    *os << '[' << list.join(QStringLiteral(", ")).toStdString() << ']';
}

namespace corvane::testing {

namespace detail {
template<class T>
struct Outcome
{
    std::optional<std::conditional_t<std::is_void_v<T>, bool, T>> value;
    std::exception_ptr error;
    bool done = false;
};

template<class T>
QCoro::Task<> settle(QCoro::Task<T> task, Outcome<T> *outcome, QEventLoop *loop)
{
    try {
        if constexpr (std::is_void_v<T>) {
            co_await std::move(task);
            outcome->value = true;
        } else {
            outcome->value = co_await std::move(task);
        }
    } catch (...) {
        outcome->error = std::current_exception();
    }
    outcome->done = true;
    loop->quit();
}
} // namespace detail

// Waits for a task on the event loop and gives its result, or raises what it raised.
// (QCoro::waitFor of QCoro 0.8 never returns when the task fails.)
template<class T>
T await(QCoro::Task<T> task)
{
    QEventLoop loop;
    detail::Outcome<T> outcome;
    auto settling = detail::settle(std::move(task), &outcome, &loop);
    if (!outcome.done)
        loop.exec();
    if (outcome.error)
        std::rethrow_exception(outcome.error);
    if constexpr (!std::is_void_v<T>)
        return std::move(*outcome.value);
}

// A preference file in a fresh temporary folder, and stores over it.
class PreferenceFile
{
public:
    PreferenceFile();

    QString path() const;
    // The file's bytes as they are on disk.
    QByteArray bytes() const;
    // Writes the file by hand, the way an earlier run of the program would have left it.
    void writeText(const QByteArray &text) const;

    std::shared_ptr<SettingsKeyValueStore> store() const;
    const QTemporaryDir &dir() const { return dir_; }

private:
    QTemporaryDir dir_;
};

// A QML engine that loads from the Corvane module and records every warning.
class QmlHarness
{
public:
    QmlHarness();
    // Creates the object described by `qml`; fails the test on errors.
    std::unique_ptr<QObject> create(const QByteArray &qml);
    QStringList warnings() const { return warnings_; }

private:
    QStringList warnings_; // declared first: the engine may still warn while it is destroyed
    QQmlEngine engine_;
};

} // namespace corvane::testing
