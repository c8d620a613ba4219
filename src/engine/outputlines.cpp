#include "engine/outputlines.h"

#include <memory>

namespace corvane {

namespace {

// Gets a whole line, so a UTF-8 character split between two reads is joined before decoding. One
// trailing carriage return is dropped.
QString decodeLine(QByteArray bytes)
{
    if (bytes.endsWith('\r'))
        bytes.chop(1);
    return QString::fromUtf8(bytes);
}

} // namespace

void OutputLines::forward(
    QProcess *process, QProcess::ProcessChannel channel, std::function<void(const QString &line)> onLine)
{
    // Shared, because both connections below copy `drain` and must work on the same buffer.
    auto pending = std::make_shared<QByteArray>();
    auto drain = [process, channel, pending, onLine](bool atEnd) {
        pending->append(
            channel == QProcess::StandardError ? process->readAllStandardError() : process->readAllStandardOutput());
        qsizetype start = 0;
        for (qsizetype end = pending->indexOf('\n'); end >= 0; end = pending->indexOf('\n', start)) {
            onLine(decodeLine(pending->mid(start, end - start)));
            start = end + 1;
        }
        // After "ab\ncd" the callback has had "ab", and "cd" stays for the next read.
        pending->remove(0, start);
        if (atEnd && !pending->isEmpty()) {
            onLine(decodeLine(*pending));
            pending->clear();
        }
    };
    if (channel == QProcess::StandardError)
        QObject::connect(process, &QProcess::readyReadStandardError, process, [drain] { drain(false); });
    else
        QObject::connect(process, &QProcess::readyReadStandardOutput, process, [drain] { drain(false); });
    QObject::connect(process, &QProcess::finished, process, [drain] { drain(true); });
}

} // namespace corvane
