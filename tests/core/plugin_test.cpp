/*
 * Checks the method channel of the desktop plug-in end to end: the fixture registers it on a
 * private messenger, then the tests send method names and look at the value or exception that
 * comes back. The plug-in's answer depends on an environment variable, state shared by the whole
 * process, so the fixture clears it on both sides of a test.
 */
#include "channels/methodchannel.h"
#include "support/eventloop.h"
#include "engine/plugin/corvanetunneldesktopplugin.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace corvane;
using corvane::test::await;

namespace {

class PluginTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        qunsetenv("CORVANE_PLUGIN_RESOURCES_DIR");
        PluginRegistry registry(&messenger);
        CorvaneTunnelDesktopPlugin::registerWithRegistrar(registry.registrarForPlugin(QStringLiteral("CorvaneTunnelDesktopPlugin")));
    }
    void TearDown() override { qunsetenv("CORVANE_PLUGIN_RESOURCES_DIR"); }

    QVariant call(const QString &method, const QVariant &args = {})
    {
        // The temporary channel lives until the full expression ends, so it outlasts the await.
        return await(MethodChannel(QStringLiteral("corvane/desktop"), &messenger).invokeMethod(method, args));
    }

    // The registry in SetUp is a local and is gone before the first call; later calls reach the
    // plug-in through this messenger.
    BinaryMessenger messenger;
};

} // namespace

TEST_F(PluginTest, AnswersTheX64DirectoryBesideTheLibrary)
{
    // The build lays out the resources beside the plug-in library in the stage tree.
    const QVariant path = call(QStringLiteral("resourcesPath"));
    ASSERT_EQ(path.metaType().id(), QMetaType::QString);
    EXPECT_TRUE(path.toString().endsWith(QStringLiteral("/lib/corvane_tunnel_desktop/Resources/x64"))) << path.toString().toStdString();
    EXPECT_TRUE(QDir(path.toString()).exists());
}

TEST_F(PluginTest, AnswersNullWhenTheDirectoryIsMissingAndIgnoresArguments)
{
    QTemporaryDir dir;
    qputenv("CORVANE_PLUGIN_RESOURCES_DIR", dir.path().toLocal8Bit());
    // Only the parent exists here, so the x64 directory is still missing.
    QDir(dir.path()).mkpath(QStringLiteral("Resources"));
    const QVariant none = call(QStringLiteral("resourcesPath"));
    EXPECT_FALSE(none.isValid()) << "null, not an empty text";

    // Created after a call has already answered null, so the plug-in has to look again and may not
    // keep its first answer.
    QDir(dir.path()).mkpath(QStringLiteral("Resources/x64"));
    const QString expected = QDir(dir.path()).absoluteFilePath(QStringLiteral("Resources/x64"));
    EXPECT_EQ(call(QStringLiteral("resourcesPath")).toString(), expected);
    EXPECT_EQ(call(QStringLiteral("resourcesPath"), QVariantMap{{QStringLiteral("arch"), QStringLiteral("arm64")}}).toString(),
              expected);
}

TEST_F(PluginTest, OtherMethodsAreNotImplemented)
{
    // Differs from the real name only in the case of its first letter.
    EXPECT_THROW(call(QStringLiteral("ResourcesPath")), MissingPluginException);
    EXPECT_THROW(call(QStringLiteral("resourcespath")), MissingPluginException);
    EXPECT_THROW(call(QStringLiteral("somethingElse")), MissingPluginException);
}
