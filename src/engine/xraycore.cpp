#include "engine/xraycore.h"

#include "links/xrayprofile.h"

#include "base/async.h"
#include "engine/commandrunner.h"
#include "engine/loopbackports.h"
#include "engine/runtimedirs.h"

#include <QProcess>

namespace corvane {

namespace {

using namespace std::chrono_literals;

constexpr auto socksAttemptTimeout = 400ms;
constexpr auto socksAttemptPause = 250ms;

} // namespace

XrayCore::XrayCore(QObject *owner, LogCallback log)
    : core_(owner, lc::engineXray, std::move(log), QStringLiteral("xray"))
{ }

QCoro::Task<> XrayCore::run(nlohmann::ordered_json config)
{
    if (core_.isRunning())
        co_return;
    const std::optional<QString> resources = co_await bundledResourcesDir();
    if (!resources)
        co_return;
    const QString assetDir = assetDirOf(*resources);
    // The configuration holds the user's key: private file in a private folder.
    const QString configPath = requireWritableDir() + QStringLiteral("/config.json");
    writePrivateFile(configPath, QByteArray::fromStdString(links::encodeConfig(config)));
    // A named value: g++ 12 frees a braced temporary handed to a coroutine twice.
    CoreChild::Launch launch { .program = *resources + QStringLiteral("/xray"),
        .arguments = { QStringLiteral("run"), QStringLiteral("-c"), configPath },
        .workingDirectory = assetDir,
        .environment = CommandRunner::environmentWith(QStringLiteral("XRAY_LOCATION_ASSET"), assetDir) };
    co_await core_.start(std::move(launch));
}

QCoro::Task<bool> XrayCore::waitForSocks(int port, std::chrono::milliseconds limit)
{
    const Deadline deadline(limit);
    for (;;) {
        if (deadline.passed() || !core_.isRunning())
            co_return false;
        const bool answered = co_await LoopbackPorts::answers(static_cast<quint16>(port), socksAttemptTimeout);
        // Whatever answers, the port counts only while our own core runs.
        if (answered && core_.isRunning() && core_.process()->state() == QProcess::Running)
            co_return true;
        co_await delay(socksAttemptPause);
    }
}

void XrayCore::stop()
{
    core_.stop();
}

} // namespace corvane
