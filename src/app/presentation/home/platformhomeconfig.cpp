/*
 * Holds the QML component addresses the desktop home screens are built from, all placed in one
 * resource folder and set once in desktop().
 */
#include "app/presentation/home/platformhomeconfig.h"

namespace corvane {

namespace {
QUrl homeComponent(const char *name)
{
    // "RoutingChipsSection" becomes an address ending in home/RoutingChipsSection.qml; nothing
    // here checks that the resource exists.
    return QUrl(QStringLiteral("qrc:/qt/qml/Corvane/qml/home/") + QLatin1String(name) + QStringLiteral(".qml"));
}
} // namespace

PlatformHomeConfig::PlatformHomeConfig(QUrl keyEntryScreen, QUrl addKeyInput, QList<QUrl> connectedSections)
    : keyEntryScreen_(std::move(keyEntryScreen))
    , addKeyInput_(std::move(addKeyInput))
    , connectedSections_(std::move(connectedSections))
{ }

PlatformHomeConfig PlatformHomeConfig::desktop()
{
    return PlatformHomeConfig(homeComponent("PlainKeyEntryScreen"), homeComponent("PlainAddKeyInput"),
        { homeComponent("RoutingChipsSection") });
}

} // namespace corvane
