// PLACEHOLDER: replaced by its owner; keeps the tree linking meanwhile.
#include "config/config.h"
namespace varno::config {
base::Result<Config> Load(const std::string&) { return base::fail("todo"); }
bool Config::ManageNebulaEffective() const { return true; }
bool Config::UpdateEnabledEffective() const { return true; }
bool Config::TrustEnabledEffective() const { return true; }
bool Config::ManageDNSEffective() const { return true; }
std::string Config::TelemetryLevelEffective() const { return "off"; }
std::string Config::UpdateChannel() const { return "stable"; }
std::string Config::DNSProbeName() const { return ""; }
}
