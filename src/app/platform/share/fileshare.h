#pragma once

#include <QCoro/QCoroTask>
#include <QString>

#include <memory>

namespace corvane {

// Hands one file to the platform's way of sharing files: the share sheet on macOS, the file
// manager with the file selected elsewhere. Whether the platform took the file is reported;
// what the user does with it then is not.
class FileShare
{
public:
    virtual ~FileShare() = default;

    // `subject` goes along where the facility takes one. False when nothing could be opened
    // for the file.
    virtual QCoro::Task<bool> share(QString path, QString mimeType, QString subject) = 0;

    // The one for this platform.
    static FileShare &platform();
};

} // namespace corvane
