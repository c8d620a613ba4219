#pragma once

#include "app/text/applanguage.h"

#include <QObject>

namespace corvane {

// The process-wide language setting that every text lookup reads. Starts as `system`; start-up
// sets it from the stored preference.
class AppLanguageScope : public QObject
{
    Q_OBJECT

public:
    static AppLanguageScope &instance();

    AppLanguage current() const { return current_; }
    // Tells listeners only of a real change.
    void setCurrent(AppLanguage language);

Q_SIGNALS:
    void currentChanged();

private:
    AppLanguageScope() = default;

    AppLanguage current_ = AppLanguage::system;
};

} // namespace corvane
