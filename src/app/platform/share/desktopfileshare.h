#pragma once

#include "app/platform/share/fileshare.h"

namespace corvane {

// Linux and other free desktops: asks the file manager over D-Bus
// (org.freedesktop.FileManager1.ShowItems) to show the file selected; without one, opens the
// folder that holds it.
class DesktopFileShare : public FileShare
{
public:
    QCoro::Task<bool> share(QString path, QString mimeType, QString subject) override;

    // The D-Bus call alone: true when a file manager took it.
    static QCoro::Task<bool> showInFileManager(QString path);
};

} // namespace corvane
