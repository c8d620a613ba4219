#pragma once

#include <QString>

namespace corvane {

// What applying a pasted key came to: whether it worked, and the text to show the user.
class ApplyKeyResult
{
public:
    ApplyKeyResult(bool success, QString message)
        : success_(success)
        , message_(std::move(message))
    { }

    bool success() const { return success_; }
    const QString &message() const { return message_; }

    bool operator==(const ApplyKeyResult &) const = default;

private:
    bool success_;
    QString message_;
};

} // namespace corvane
