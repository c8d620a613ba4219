#pragma once

#include "engine/processtable.h"

#include <QString>

#include <optional>

namespace corvane {

// What a connection started and changed on the machine, kept in "session.json" beside the DNS
// backup and rewritten before each change, so that the next start of the program can undo what
// a crash, a forced quit or a lost display left behind.
struct SessionRecord
{
    std::optional<ProcessIdentity> xray; // the connection core
    std::optional<ProcessIdentity> sudo; // the wrapper that runs sing-box as root
    std::optional<ProcessIdentity> singBox; // sing-box itself, the wrapper's child (or ours without sudo)
    bool dnsOverridden = false; // the DNS override has begun; "dns_backup.json" holds the rest

    bool isEmpty() const { return !xray && !sudo && !singBox && !dnsOverridden; }

    // Empty when there is no private folder (HOME unset).
    static QString path();
    // None when there is no record; an unreadable record reads as one that claims the DNS, so
    // that the backup is still looked at.
    static std::optional<SessionRecord> read();
    // Atomic and private to the user; raises when it cannot be written.
    void write() const;
    static void remove();
};

} // namespace corvane
