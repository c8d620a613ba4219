#pragma once

#include "app/platform/http/httperror.h"
#include "app/platform/http/httpoptions.h"
#include "app/platform/http/httpresponse.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QUrl>

#include <memory>

class QNetworkAccessManager;

namespace corvane {

// The application's HTTP client over QNetworkAccessManager. Every request gives an
// HttpResponse, whatever its status unless a status filter says otherwise, or raises HttpError
// when the exchange itself fails; nothing else is raised. Lives on the UI thread.
class HttpClient
{
public:
    explicit HttpClient(HttpClientOptions options = {});
    ~HttpClient();
    HttpClient(const HttpClient &) = delete;
    HttpClient &operator=(const HttpClient &) = delete;

    const HttpClientOptions &options() const { return options_; }

    QCoro::Task<HttpResponse> get(QUrl url, HttpRequestOptions options = {});
    QCoro::Task<HttpResponse> send(QByteArray method, QUrl url, QByteArray body = {}, HttpRequestOptions options = {});

    // The text of an error message with every form of `url` (and its path and query) replaced
    // by its scheme and host.
    static QString redact(QString text, const QUrl &url);

private:
    HttpClientOptions options_;
    std::unique_ptr<QNetworkAccessManager> network_;
};

} // namespace corvane
