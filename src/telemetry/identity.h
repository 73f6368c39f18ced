// Who this machine is in the fleet, as the agent recorded it at enrolment.
#pragma once

#include <string>

#include "base/error.h"

namespace varno::telemetry {

// The content of "identity.json"; every field is empty when the file does not give it.
struct Identity {
  std::string Host;
  std::string Role;
  std::string Tenant;
  std::string Owner;
  std::string Alias;
  std::string NebulaIP;

  friend bool operator==(const Identity&, const Identity&) = default;
};

// Reads <stateDir>/identity.json. A missing file (or missing state directory) means nothing
// has been recorded yet: an empty record, no error. Every other read or JSON failure is
// returned as the error, unchanged. JSON null gives an empty record. Any thread.
base::Result<Identity> LoadIdentity(const std::string& stateDir);

}  // namespace varno::telemetry
