#pragma once

#include "app/platform/share/fileshare.h"

namespace corvane {

// macOS: the system share sheet (NSSharingServicePicker) for the file, next to the window.
class MacosFileShare : public FileShare
{
public:
    QCoro::Task<bool> share(QString path, QString mimeType, QString subject) override;
};

} // namespace corvane
