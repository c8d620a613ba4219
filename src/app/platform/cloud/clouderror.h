#pragma once

#include <stdexcept>
#include <string>

namespace corvane {

// A failure of our remote-configuration and crash-report client: no app initialised, options
// that cannot work, or an outbox that cannot be written.
class CloudError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

} // namespace corvane
