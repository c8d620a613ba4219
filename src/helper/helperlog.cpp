/*
 * Defines the logging category that the helper's sources write to.
 */
#include "helper/helperlog.h"

namespace corvane {

Q_LOGGING_CATEGORY(lcHelper, "corvane.helper")

} // namespace corvane
