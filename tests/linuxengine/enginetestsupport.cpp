/*
 * Lets plain synchronous tests drive coroutine code and the real helper. A task runs on a nested
 * event loop until it ends, and what it threw comes back as a value that can be turned into text.
 * The lab start ties a test bus to one lab's client namespace, run folder and CA before the helper
 * is launched.
 */
#include "enginetestsupport.h"

#include "helpertestbus.h"
#include "netns/netnslab.h"

#include <QByteArray>

namespace corvane::test {

namespace {

QCoro::Task<> runToEnd(QCoro::Task<> task, std::exception_ptr *error, bool *done, QEventLoop *loop)
{
    try {
        co_await std::move(task);
    } catch (...) {
        *error = std::current_exception();
    }
    *done = true;
    loop->quit();
}

} // namespace

std::exception_ptr runTask(QCoro::Task<> task)
{
    QEventLoop loop;
    std::exception_ptr error;
    bool done = false;
    QCoro::Task<> runner = runToEnd(std::move(task), &error, &done, &loop);
    // A task that never suspends has finished by now, and its quit() came before exec(); entering
    // the loop then would block for good.
    if (!done)
        loop.exec();
    return error;
}

std::string describe(std::exception_ptr error)
{
    if (!error)
        return {};
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        return e.what();
    } catch (...) {
        return "unknown exception";
    }
}

std::string vmessLink(const std::string &json)
{
    return "vmess://" + QByteArray::fromStdString(json).toBase64().toStdString();
}

std::string shadowsocksLink(const std::string &method, const std::string &password, const std::string &hostPort)
{
    const QByteArray user = QByteArray::fromStdString(method + ":" + password).toBase64(QByteArray::OmitTrailingEquals);
    return "ss://" + user.toStdString() + "@" + hostPort;
}

QString startHelperInLab(HelperTestBus &bus, const NetnsLab &lab)
{
    bus.useRealBackend({ QStringLiteral("CORVANE_HELPER_TEST_CORE_USER=nobody"),
                           QStringLiteral("CORVANE_HELPER_TEST_RUNTIME_DIR=") + lab.dir() + QStringLiteral("/run"),
                           QStringLiteral("CORVANE_HELPER_TEST_CORE_ENV=SSL_CERT_FILE=") + lab.caFile() },
        lab.client());
    const QString why = bus.start(HelperTestBus::Options { .startHelper = false });
    if (!why.isEmpty())
        return why;
    // The polkit answer must be in place before the helper runs, which is why the bus was started
    // with startHelper off.
    bus.setPolkit(QStringLiteral("*"), QStringLiteral("allow"));
    if (!bus.startHelper())
        return QStringLiteral("the helper did not start:\n") + bus.helperOutput();
    return {};
}

} // namespace corvane::test
