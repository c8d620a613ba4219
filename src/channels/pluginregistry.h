#pragma once

#include "channels/binarymessenger.h"

#include <QHash>
#include <QStringList>
#include <QString>

#include <memory>

namespace corvane {

// What a native plug-in gets at registration: the messenger of the view it is registered with.
class PluginRegistrar
{
public:
    PluginRegistrar(QString key, BinaryMessenger *messenger)
        : key_(std::move(key))
        , messenger_(messenger)
    {
    }
    const QString &key() const { return key_; }
    BinaryMessenger *messenger() const { return messenger_; }

private:
    QString key_;
    BinaryMessenger *messenger_;
};

// Hands out one registrar per plug-in, keyed by the plug-in's class name.
class PluginRegistry
{
public:
    explicit PluginRegistry(BinaryMessenger *messenger)
        : messenger_(messenger)
    {
    }

    PluginRegistrar *registrarForPlugin(const QString &key)
    {
        auto &slot = registrars_[key];
        if (!slot)
            slot = std::make_shared<PluginRegistrar>(key, messenger_);
        order_.append(key);
        return slot.get();
    }

    // Keys in the order plug-ins asked for their registrar (tests check the host's order).
    const QStringList &registrationOrder() const { return order_; }

private:
    BinaryMessenger *messenger_;
    QHash<QString, std::shared_ptr<PluginRegistrar>> registrars_;
    QStringList order_;
};

} // namespace corvane
