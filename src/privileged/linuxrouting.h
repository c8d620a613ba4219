#pragma once

#include <QHostAddress>
#include <QList>
#include <QString>

#include <sys/types.h>

struct nft_ctx;

namespace corvane {

// What whole-machine routing captures and what it lets through. apply() checks every field.
struct RoutingPlan
{
    // The proxy servers: traffic to them goes out directly. At most LinuxRouting::maxServerAddresses.
    QList<QHostAddress> serverAddresses;
    // Port of the core's dokodemo-door inbound (sockopt.tproxy "tproxy", followRedirect), which
    // must listen on 127.0.0.1 and, with IPv6, also on ::1.
    quint16 tproxyPort = 0;
    // Off: IPv6 is refused unless it stays on this machine or the LAN; nothing leaks around the proxy.
    bool ipv6Enabled = false;
    // The mark the core puts on its own sockets (sockopt.mark on every outbound). Such traffic is
    // never captured. Must differ from LinuxRouting::routingMark and be non-zero.
    quint32 coreMark = 0x1c1;
    // The user the core runs as; all of its traffic is let through, marked or not, so an outbound
    // that forgot its mark cannot loop. Never 0: that would let every root process out directly.
    uid_t coreUid = 0;
};

// Sends the machine's TCP and UDP through the core's TPROXY inbound: one nftables table
// "inet corvane" (flags owner) plus a policy rule and a local route. Root only.
//
// The table belongs to the netlink socket this object keeps open, so when the process dies for
// any reason the kernel deletes it at once and traffic goes direct again. The ip rule and route
// stay behind then; they do nothing without the table's mark, and removeLeftovers() clears them.
//
// Synchronous (a few `ip` runs and one netlink transaction); not thread-safe; one per process.
class LinuxRouting
{
public:
    // The mark captured packets carry, the routing table that sends them to lo, the table's name.
    static constexpr quint32 routingMark = 0x1c0;
    static constexpr int routeTable = 451;
    static constexpr const char *tableName = "corvane";
    static constexpr int maxServerAddresses = 64;

    LinuxRouting();
    ~LinuxRouting(); // remove()
    LinuxRouting(const LinuxRouting &) = delete;
    LinuxRouting &operator=(const LinuxRouting &) = delete;

    // Starts capturing as `plan` says; a second call replaces the first plan in one transaction.
    // False with lastError() when the plan is invalid or the kernel refused: while another live
    // process holds the table, say. A first apply that fails leaves nothing behind; a failed
    // second one leaves the first plan in force. A stale table of our name without an owner is
    // replaced.
    bool apply(const RoutingPlan &plan);
    // Replaces the set of server addresses of the applied plan (a reconnect to another server).
    bool setServerAddresses(const QList<QHostAddress> &addresses);
    // Stops capturing: deletes the table, the rule and the route. Safe to call at any time.
    void remove();
    bool isApplied() const { return applied_; }
    QString lastError() const { return lastError_; }

    // Clears what a killed earlier run left: our ip rules and routes (IPv4 and IPv6) and a table of
    // our name that no live process owns. While a live process owns the table, nothing is touched:
    // that is a session, not a leftover. Call once at start, before any apply().
    static void removeLeftovers();

    // The nft script apply() loads for `plan`, or an empty string with the reason in *error.
    static QString rulesetFor(const RoutingPlan &plan, QString *error);
    // The script that replaces the server sets, or empty with the reason in *error.
    static QString serverSetScript(const QList<QHostAddress> &addresses, QString *error);

private:
    bool applyFirst(const RoutingPlan &plan, const QString &ruleset);
    bool reapply(const RoutingPlan &plan, const QString &ruleset);
    bool openContext();
    void closeContext();
    bool runNft(const QString &script);
    bool fail(const QString &message);

    nft_ctx *ctx_ = nullptr;
    bool applied_ = false;
    bool ipv6Routes_ = false;
    QString lastError_;
};

} // namespace corvane
