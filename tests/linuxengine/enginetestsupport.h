#pragma once

#include <QCoro/QCoroTask>
#include <QEventLoop>
#include <QString>

#include <exception>
#include <optional>
#include <string>

namespace corvane::test {

class HelperTestBus;
class NetnsLab;

// Runs `task` on a nested event loop; its failure comes back as the exception_ptr.
std::exception_ptr runTask(QCoro::Task<> task);

// The failure's text, for a test's message; "" for none.
std::string describe(std::exception_ptr error);

// "vmess://" + base64 of a JSON payload.
std::string vmessLink(const std::string &json);
// ss://BASE64(method:password)@host:port
std::string shadowsocksLink(const std::string &method, const std::string &password, const std::string &hostPort);

// The real helper with its real backend on `bus`, routing the lab's client namespace; polkit
// allows everything, cores run as nobody and trust the lab's CA. Empty, or why it did not start.
QString startHelperInLab(HelperTestBus &bus, const NetnsLab &lab);

} // namespace corvane::test
