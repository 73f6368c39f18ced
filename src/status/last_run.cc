/*
 * Loads the agent's last-run record. LoadLastRun reads the file through the Machine's readFile and
 * turns bytes that are not UTF-8 into U+FFFD. It then parses the text with nlohmann::json and
 * passes the tree to decode. decode and decodeStep treat missing or null members as empty fields,
 * and return the first member of the wrong kind as an error that names it, such as steps[2].name.
 * Failed then filters the decoded steps by their result.
 */
#include "status/last_run.h"

#include <nlohmann/json.hpp>

#include "base/path.h"
#include "base/text.h"
#include "base/time.h"

namespace varno::status {

namespace {

using nlohmann::json;

// A member that is missing or null leaves the field empty; any other kind but a string is a
// decoding error.
base::Result<std::string> optionalString(const json& obj, const char* key,
                                         const std::string& where) {
  // where names the enclosing step and is empty at the top level, so messages read "steps[0].name
  // is not a string" or "version is not a string".
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return std::string();
  if (!it->is_string()) return base::fail("status: last run: " + where + key + " is not a string");
  return it->get<std::string>();
}

base::Result<Step> decodeStep(const json& j, size_t index) {
  Step step;
  // A null step decodes as an empty Step and keeps its place in the list.
  if (j.is_null()) return step;
  std::string where = "steps[" + std::to_string(index) + "].";
  // The trailing dot of where is cut off so the message names the step itself, for example
  // "steps[1] is not an object".
  if (!j.is_object())
    return base::fail("status: last run: " + where.substr(0, where.size() - 1) +
                      " is not an object");
  // Members other than name, result and detail are not read, so extra keys in a step are ignored.
  auto name = optionalString(j, "name", where);
  if (!name) return std::unexpected(name.error());
  auto result = optionalString(j, "result", where);
  if (!result) return std::unexpected(result.error());
  auto detail = optionalString(j, "detail", where);
  if (!detail) return std::unexpected(detail.error());
  step.Name = std::move(*name);
  step.Result = std::move(*result);
  step.Detail = std::move(*detail);
  return step;
}

base::Result<LastRun> decode(const json& j) {
  LastRun run;
  if (j.is_null()) return run;
  if (!j.is_object()) return base::fail("status: last run: the record is not a JSON object");

  auto at = j.find("at");
  // A missing or null at leaves run.At at its default. A string is parsed with the offset it was
  // written in, and a parse failure is returned unchanged.
  if (at != j.end() && !at->is_null()) {
    if (!at->is_string()) return base::fail("status: last run: at is not an RFC 3339 string");
    auto t = base::parseRFC3339(at->get<std::string>());
    if (!t) return std::unexpected(t.error());
    run.At = *t;
  }

  auto version = optionalString(j, "version", "");
  if (!version) return std::unexpected(version.error());
  run.Version = std::move(*version);

  auto steps = j.find("steps");
  // Steps stays absent unless this member is an array, and an empty array gives a present, empty
  // list. The first bad step stops the whole decode.
  if (steps != j.end() && !steps->is_null()) {
    if (!steps->is_array()) return base::fail("status: last run: steps is not a list");
    std::vector<Step> list;
    for (size_t i = 0; i < steps->size(); ++i) {
      auto step = decodeStep((*steps)[i], i);
      if (!step) return std::unexpected(step.error());
      list.push_back(std::move(*step));
    }
    run.Steps = std::move(list);
  }
  return run;
}

}  // namespace

std::vector<Step> LastRun::Failed() const {
  std::vector<Step> out;
  if (!Steps) return out;
  for (const Step& s : *Steps) {
    // Only the exact text "fail" matches, so "FAIL", "failed" and " fail" do not. Steps keep their
    // order.
    if (s.Result == "fail") out.push_back(s);
  }
  return out;
}

base::Result<std::optional<LastRun>> LoadLastRun(const Machine& m, const std::string& dir) {
  auto content = m.readFile(base::joinPath(dir, "last-run.json"));
  if (!content) {
    // A file that is not found yields an empty optional and no error. Every other read error is
    // passed on.
    if (content.error().notFound()) return std::optional<LastRun>();
    return std::unexpected(content.error());
  }
  json j;
  try {
    // The JSON reader refuses the whole text for one byte that is not UTF-8.
    j = json::parse(base::validUtf8(*content));
  } catch (const json::exception& e) {
    // Parse errors, empty text included, become a failure that carries the library's message.
    return base::fail(e.what());
  }
  auto run = decode(j);
  if (!run) return std::unexpected(run.error());
  return std::optional<LastRun>(std::move(*run));
}

}  // namespace varno::status
