#pragma once

#include "engine/enginelog.h"

#include <QProcess>
#include <QString>

#include <functional>

namespace corvane {

// Splits what a child process writes on one channel into UTF-8 lines. Each complete line goes
// to the callback as it arrives; an unfinished last line goes when the process ends, before
// anything else connected to `finished` later hears of the exit.
class OutputLines
{
public:
    static void forward(
        QProcess *process, QProcess::ProcessChannel channel, std::function<void(const QString &line)> onLine);
};

} // namespace corvane
