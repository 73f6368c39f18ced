// The fleet's built-in addresses: one place for every component that needs them.
#pragma once

#include <string_view>

namespace varno::base {

// Each of the host and URL constants below repeats this domain at its end, as does the label after
// it, so changing the domain means changing each of them by hand.
inline constexpr std::string_view kFleetDomain = "varno.internal";
inline constexpr std::string_view kFleetDomainLastLabel = "internal";
inline constexpr std::string_view kAptRepoURL = "https://pkg.varno.internal/api/packages/varno/debian";
// Bare host names with no scheme or path, unlike the URL constants around them.
inline constexpr std::string_view kNpmRegistryHost = "npm.varno.internal";
inline constexpr std::string_view kContainerRegistryHost = "cr.varno.internal";
inline constexpr std::string_view kCertServiceURL = "https://ca.varno.internal";
inline constexpr std::string_view kDashboardsURL = "https://grafana.varno.internal";
// Unlike the other URLs, this one ends in a slash.
inline constexpr std::string_view kFleetWebRoot = "https://varno.internal/";

}  // namespace varno::base
