#pragma once

#include <QCoro/QCoroTask>
#include <QString>

#include <memory>

namespace corvane {

// Hands one file to the platform's way of sharing files: the share sheet on macOS, the file
// manager with the file selected elsewhere. What the user does with it is not reported.
class FileShare
{
public:
    virtual ~FileShare() = default;

    // `subject` goes along where the facility takes one.
    virtual QCoro::Task<> share(QString path, QString mimeType, QString subject) = 0;

    // The one for this platform.
    static FileShare &platform();
};

} // namespace corvane
