/*
 * Creates the file sharing object on first use and keeps it until the program ends; its class is
 * fixed when the program is built.
 */
#include "app/platform/share/fileshare.h"

#include "app/platform/share/desktopfileshare.h"

#ifdef Q_OS_MACOS
#include "app/platform/share/macosfileshare.h"
#endif

namespace corvane {

namespace {
// Being local to the function, the pointer exists from the first call on, whatever the
// initialisation order of other globals.
std::unique_ptr<FileShare> &slot()
{
    static std::unique_ptr<FileShare> share;
    return share;
}
} // namespace

FileShare &FileShare::platform()
{
    std::unique_ptr<FileShare> &share = slot();
    if (!share) {
#ifdef Q_OS_MACOS
        share = std::make_unique<MacosFileShare>();
#else
        share = std::make_unique<DesktopFileShare>();
#endif
    }
    return *share;
}

} // namespace corvane
