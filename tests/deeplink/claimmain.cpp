// Usage: deeplink_claim SERVER [ARGS...]. Claims SERVER as a program start would, with ARGS as
// its arguments. Exit 0: handed over to a running instance; 3: became the primary instance.
#include "app/platform/deeplink/deeplinksource.h"

#include <QCoreApplication>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QStringList args = QCoreApplication::arguments();
    if (args.size() < 2)
        return 2;
    const QString server = args.takeAt(1);
    corvane::DeeplinkSource source(server);
    return source.claim(args) == corvane::DeeplinkSource::Launch::handedOver ? 0 : 3;
}
