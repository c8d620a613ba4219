#pragma once

#include <QByteArray>
#include <QString>

#include <exception>

namespace corvane {

// Why the Linux engine could not bring a tunnel up. The tunnel service picks the user's text by
// the failure; the detail is English for the log and free of secrets.
enum class LinuxTunnelFailure {
    coreMissing, // neither xray nor v2ray was found
    helperMissing, // no helper on the system bus and the program is not root
    notAuthorized, // polkit said no
    helperFailed, // the helper or the in-process root side refused or failed
    serverUnresolved, // the server's host has no address
};

QString linuxTunnelFailureName(LinuxTunnelFailure failure);

class LinuxTunnelError : public std::exception
{
public:
    explicit LinuxTunnelError(LinuxTunnelFailure failure, QString detail = {});

    LinuxTunnelFailure failure() const { return failure_; }
    const QString &detail() const { return detail_; }
    const char *what() const noexcept override { return what_.constData(); }

private:
    LinuxTunnelFailure failure_;
    QString detail_;
    QByteArray what_;
};

} // namespace corvane
