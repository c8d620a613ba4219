/*
 * Keeps a share of the HTTP client, which must not be null since http() dereferences it.
 */
#include "app/platform/http/apiclient.h"

namespace corvane {

ApiClient::ApiClient(std::shared_ptr<HttpClient> http)
    : http_(std::move(http))
{ }

} // namespace corvane
