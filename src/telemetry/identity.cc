#include "telemetry/identity.h"

#include <nlohmann/json.hpp>

#include "base/file.h"
#include "base/path.h"
#include "base/text.h"

namespace varno::telemetry {

namespace {

// A missing key or null leaves the field empty; any other kind than a string is an error,
// so that a half-understood file is not taken for the machine's identity.
base::Result<void> takeText(const nlohmann::json& obj, const char* key, std::string& field) {
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return {};
  if (!it->is_string()) {
    return base::fail(std::string("telemetry: identity.json: ") + key + " is a JSON " +
                      it->type_name() + ", not a string");
  }
  field = it->get<std::string>();
  return {};
}

}  // namespace

base::Result<Identity> LoadIdentity(const std::string& stateDir) {
  const std::string path = base::joinPath(stateDir, "identity.json");
  auto content = base::readFile(path);
  if (!content) {
    if (content.error().notFound()) return Identity{};
    return std::unexpected(content.error());
  }

  nlohmann::json doc;
  try {
    // The JSON reader refuses the whole text for one byte that is not UTF-8.
    doc = nlohmann::json::parse(base::validUtf8(*content));
  } catch (const nlohmann::json::exception& e) {
    return base::fail(std::string("telemetry: identity.json: ") + e.what());
  }
  if (doc.is_null()) return Identity{};
  if (!doc.is_object()) {
    return base::fail(std::string("telemetry: identity.json: a JSON ") + doc.type_name() +
                      ", not an object");
  }

  Identity id;
  for (auto [key, field] : {std::pair{"host", &id.Host},
                            {"role", &id.Role},
                            {"tenant", &id.Tenant},
                            {"owner", &id.Owner},
                            {"alias", &id.Alias},
                            {"nebula_ip", &id.NebulaIP}}) {
    if (auto ok = takeText(doc, key, *field); !ok) return std::unexpected(ok.error());
  }
  return id;
}

}  // namespace varno::telemetry
