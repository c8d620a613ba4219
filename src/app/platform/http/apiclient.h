#pragma once

#include "app/platform/http/httpclient.h"

#include <memory>

namespace corvane {

// Holds the application's one HTTP client for the services that talk to the subscription
// service and its operator.
class ApiClient
{
public:
    explicit ApiClient(std::shared_ptr<HttpClient> http);

    HttpClient &http() const { return *http_; }
    const std::shared_ptr<HttpClient> &httpClient() const { return http_; }

private:
    std::shared_ptr<HttpClient> http_;
};

} // namespace corvane
