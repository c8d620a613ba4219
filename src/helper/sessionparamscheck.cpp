#include "helper/sessionparamscheck.h"

#include <arpa/inet.h>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <netinet/in.h>
#include <sys/stat.h>

namespace corvane {

QString SessionParamsCheck::checkAddress(const QString &address, QString &canonical)
{
    if (address.isEmpty())
        return QStringLiteral("a server address is empty");
    if (address.size() > kMaxAddressLength)
        return QStringLiteral("a server address is too long");
    const QByteArray text = address.toLatin1();
    if (QString::fromLatin1(text) != address)
        return QStringLiteral("server address \"%1\" is not an IP address").arg(address);

    // inet_pton, unlike the looser parsers, takes only the plain forms: "1.2.3" or "010.1.1.1"
    // and scope suffixes ("fe80::1%eth0") are refused, so what the routing sees is unambiguous.
    char buffer[INET6_ADDRSTRLEN] = {};
    in_addr v4 {};
    in6_addr v6 {};
    if (inet_pton(AF_INET, text.constData(), &v4) == 1) {
        if (v4.s_addr == htonl(INADDR_ANY))
            return QStringLiteral("server address %1 is unspecified").arg(address);
        inet_ntop(AF_INET, &v4, buffer, sizeof buffer);
    } else if (inet_pton(AF_INET6, text.constData(), &v6) == 1) {
        if (IN6_IS_ADDR_UNSPECIFIED(&v6))
            return QStringLiteral("server address %1 is unspecified").arg(address);
        if (IN6_IS_ADDR_V4MAPPED(&v6)) {
            std::memcpy(&v4, v6.s6_addr + 12, sizeof v4);
            if (v4.s_addr == htonl(INADDR_ANY))
                return QStringLiteral("server address %1 is unspecified").arg(address);
            inet_ntop(AF_INET, &v4, buffer, sizeof buffer);
        } else {
            inet_ntop(AF_INET6, &v6, buffer, sizeof buffer);
        }
    } else {
        return QStringLiteral("server address \"%1\" is not an IP address").arg(address);
    }
    canonical = QString::fromLatin1(buffer);
    return {};
}

QString SessionParamsCheck::checkCorePathText(const QString &path)
{
    if (path.isEmpty())
        return QStringLiteral("the core's path is empty");
    if (path.contains(QChar(0)))
        return QStringLiteral("the core's path contains a NUL character");
    if (path.toUtf8().size() > kMaxPathBytes)
        return QStringLiteral("the core's path is too long");
    if (!path.startsWith(QLatin1Char('/')))
        return QStringLiteral("the core's path is not absolute");
    const QStringList parts = path.split(QLatin1Char('/'));
    for (const QString &part : parts) {
        if (part == QLatin1String(".."))
            return QStringLiteral("the core's path contains \"..\"");
    }
    return {};
}

QString SessionParamsCheck::checkArguments(const QStringList &serverAddresses, uint tproxyPort, bool ipv6Enabled,
                                           const QString &corePath, const QString &coreConfig, SessionParams &out)
{
    if (serverAddresses.size() > kMaxServerAddresses)
        return QStringLiteral("too many server addresses (%1, at most %2)").arg(serverAddresses.size()).arg(kMaxServerAddresses);
    QStringList addresses;
    addresses.reserve(serverAddresses.size());
    for (const QString &address : serverAddresses) {
        QString canonical;
        const QString error = checkAddress(address, canonical);
        if (!error.isEmpty())
            return error;
        if (!addresses.contains(canonical))
            addresses.append(canonical);
    }

    if (tproxyPort < kMinPort || tproxyPort > 65535)
        return QStringLiteral("port %1 is outside %2-65535").arg(tproxyPort).arg(kMinPort);

    if (const QString error = checkCorePathText(corePath); !error.isEmpty())
        return error;

    // Counted in bytes before anything is copied; a QString from the bus is well-formed UTF-16,
    // so its UTF-8 form is valid, and the encoder stops caring about size here.
    if (coreConfig.size() > kMaxConfigBytes)
        return QStringLiteral("the core's configuration is larger than 1 MiB");
    QByteArray config = coreConfig.toUtf8();
    if (config.size() > kMaxConfigBytes)
        return QStringLiteral("the core's configuration is larger than 1 MiB");
    if (config.trimmed().isEmpty())
        return QStringLiteral("the core's configuration is empty");

    out.serverAddresses = addresses;
    out.tproxyPort = static_cast<quint16>(tproxyPort);
    out.ipv6Enabled = ipv6Enabled;
    out.corePath = corePath;
    out.coreConfig = std::move(config);
    return {};
}

QString SessionParamsCheck::checkCoreFile(const QString &path, QString &canonicalPath)
{
    if (const QString error = checkCorePathText(path); !error.isEmpty())
        return error;

    const QByteArray given = path.toUtf8();
    std::unique_ptr<char, decltype(&std::free)> resolved(realpath(given.constData(), nullptr), &std::free);
    if (!resolved) {
        const int error = errno;
        return QStringLiteral("the core %1 cannot be found (%2)").arg(path, QString::fromLocal8Bit(std::strerror(error)));
    }
    const QByteArray real(resolved.get());

    struct stat file {};
    if (lstat(real.constData(), &file) != 0)
        return QStringLiteral("the core %1 cannot be read").arg(path);
    if (!S_ISREG(file.st_mode))
        return QStringLiteral("the core %1 is not a regular file").arg(path);
    if (file.st_uid != 0)
        return QStringLiteral("the core %1 is not owned by root").arg(path);
    if (file.st_mode & (S_IWGRP | S_IWOTH))
        return QStringLiteral("the core %1 is writable by users other than root").arg(path);
    // A setuid-root core would run as root whatever user starts it.
    if (file.st_mode & (S_ISUID | S_ISGID))
        return QStringLiteral("the core %1 is setuid or setgid").arg(path);
    // It runs as a user of its own, which is neither root nor in root's group.
    if (!(file.st_mode & S_IXOTH))
        return QStringLiteral("the core %1 may not be run by other users").arg(path);

    // Whoever can change a directory on the way can swap the file: the one that holds it must be
    // closed to everyone but root; above it, a root-owned sticky directory (/tmp) is fine, since
    // there no one else can rename or remove what root owns.
    qsizetype slash = real.lastIndexOf('/');
    bool holder = true;
    while (slash >= 0) {
        const QByteArray directory = slash == 0 ? QByteArray("/") : real.left(slash);
        struct stat dir {};
        if (lstat(directory.constData(), &dir) != 0 || !S_ISDIR(dir.st_mode))
            return QStringLiteral("the folder %1 cannot be read").arg(QString::fromUtf8(directory));
        if (dir.st_uid != 0)
            return QStringLiteral("the folder %1 is not owned by root").arg(QString::fromUtf8(directory));
        const bool openToOthers = dir.st_mode & (S_IWGRP | S_IWOTH);
        if (openToOthers && (holder || !(dir.st_mode & S_ISVTX)))
            return QStringLiteral("the folder %1 is writable by users other than root").arg(QString::fromUtf8(directory));
        if (slash == 0)
            break;
        holder = false;
        slash = real.lastIndexOf('/', slash - 1);
    }

    canonicalPath = QString::fromUtf8(real);
    return {};
}

} // namespace corvane
