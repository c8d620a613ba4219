# Product build settings. Each is a cache variable so a packager can set it with -D; all of
# them end up in one generated header, <corvane/buildsettings.h>. Network endpoints can also
# be overridden at run time by the CORVANE_* environment variable of the same name (see
# src/app/core/buildconfig.h), which is how tests point the program at local servers.

set(CORVANE_VERSION "${PROJECT_VERSION}" CACHE STRING "Version shown to users")
set(CORVANE_BUILD_NUMBER "1" CACHE STRING "Build number")
set(CORVANE_APP_ID "com.corvane.vps" CACHE STRING "Package identifier")
set(CORVANE_APP_NAME "Corvane VPS" CACHE STRING "Product name")

set(CORVANE_WEBSITE_URL "https://corvane.app" CACHE STRING "Product website (legal pages hang off it)")
set(CORVANE_COMMUNITY_URL "https://t.me/corvane_vps" CACHE STRING "Community channel")
set(CORVANE_SUPPORT_URL "https://t.me/corvane_support" CACHE STRING "Support channel")
set(CORVANE_CONTRIBUTE_URL "https://corvane.app/contribute" CACHE STRING "Contribution form")
set(CORVANE_OFFER_URL "https://corvane.app/key" CACHE STRING "Default get-a-key offer address")
set(CORVANE_PRIORITY_HOST "api.corvane.app" CACHE STRING "Host of the priority-hosts endpoint")
set(CORVANE_FLAG_BASE_URL "" CACHE STRING "Flag image base address; empty means the flags bundled with the program")
set(CORVANE_CONNECTIVITY_URL "https://www.gstatic.com/generate_204" CACHE STRING "Connectivity check used by latency probes")
set(CORVANE_XRAY_REPO_URL "https://github.com/XTLS/Xray-core" CACHE STRING "Xray-core repository address")

# Remote configuration and crash reports go to endpoints of our own client. Empty endpoints
# keep reports in the local outbox and remote values at their defaults.
set(CORVANE_REMOTE_CONFIG_URL "" CACHE STRING "Remote configuration endpoint (JSON)")
set(CORVANE_CRASH_REPORT_URL "" CACHE STRING "Crash report upload endpoint")
set(CORVANE_CLOUD_API_KEY "" CACHE STRING "Project API key of the remote-config and crash-report service")
set(CORVANE_CLOUD_APP_ID "1:000000000000:macos:corvane" CACHE STRING "Project application id")
set(CORVANE_CLOUD_SENDER_ID "000000000000" CACHE STRING "Project sender id")
set(CORVANE_CLOUD_PROJECT_ID "corvane-vps" CACHE STRING "Project id")
set(CORVANE_CLOUD_STORAGE_BUCKET "corvane-vps.appspot.com" CACHE STRING "Project storage bucket")

configure_file("${CMAKE_CURRENT_LIST_DIR}/buildsettings.h.in"
               "${CMAKE_BINARY_DIR}/generated/corvane/buildsettings.h" @ONLY)
set(CORVANE_GENERATED_INCLUDE_DIR "${CMAKE_BINARY_DIR}/generated")

# Libraries that read the settings link this.
add_library(corvane_build_settings INTERFACE)
target_include_directories(corvane_build_settings INTERFACE "${CORVANE_GENERATED_INCLUDE_DIR}")
