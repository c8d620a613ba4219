/*
 * Composes the version text once per object: the constructor queues a read for the event loop, and
 * the read signals only a text that differs from the empty one at the start.
 */
#include "app/presentation/settings/appversiontext.h"

#include "app/text/stringstable.h"
#include "app/data/coreversion.h"
#include "app/platform/packageinfo.h"

#include <QTimer>

namespace corvane {

AppVersionText::AppVersionText(QObject *parent)
    : QObject(parent)
{
    // After the label is shown, as the platform would answer.
    QTimer::singleShot(0, this, &AppVersionText::read);
}

void AppVersionText::read()
{
    const std::optional<PackageInfo> package = PackageInfo::current();
    const std::optional<QString> core = CoreVersion::get();
    const QString text = compose(package ? std::optional<QString>(package->version) : std::nullopt, core);
    if (text == text_)
        return;
    text_ = text;
    Q_EMIT textChanged();
}

QString AppVersionText::compose(const std::optional<QString> &appVersion, const std::optional<QString> &coreVersion)
{
    if (!appVersion || appVersion->isEmpty())
        return {};
    QString text = S::appVersion(*appVersion);
    // The line break comes with the core's version, so a text without one stays a single line with
    // no empty line below.
    if (coreVersion && !coreVersion->isEmpty())
        text += QLatin1Char('\n') + S::coreVersion(*coreVersion);
    return text;
}

} // namespace corvane
