#pragma once

#include <QString>

namespace corvane {

// What the autostart entry adds to the program's command line.
inline constexpr const char *autostartArgument = "--autostart";

// Whether the program starts when the user logs in. The truth lives outside the program (the
// desktop's autostart folder), so every read asks it again.
class StartAtLogin
{
public:
    virtual ~StartAtLogin() = default;
    // False where the platform has no way the program knows (the switch is not shown).
    virtual bool isAvailable() const = 0;
    virtual bool isEnabled() const = 0;
    // True when the start at login is as asked afterwards.
    virtual bool setEnabled(bool enabled) = 0;
};

// The freedesktop way: an entry in $XDG_CONFIG_HOME/autostart (~/.config/autostart) named after
// the application id, starting `program` with `argument`. An entry the user hid there
// (Hidden=true, as desktops write when one switches it off) counts as off.
class XdgAutostart : public StartAtLogin
{
public:
    // `configHome` replaces $XDG_CONFIG_HOME when given (tests).
    XdgAutostart(QString appId, QString appName, QString program, QString argument, QString configHome = {});

    // The entry's place for the environment of this moment.
    QString entryPath() const;

    bool isAvailable() const override;
    bool isEnabled() const override;
    bool setEnabled(bool enabled) override;

    // `program` as one word of a desktop entry's Exec key, as written into the file (the
    // Exec quoting, then the string escapes over it).
    static QString quotedForExec(const QString &program);

private:
    QString appId_;
    QString appName_;
    QString program_;
    QString argument_;
    QString configHome_;
};

} // namespace corvane
