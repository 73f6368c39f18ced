// Finding the first PEM block of a certificate file.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace varno::status {

// The decoded bytes of the first well-formed block of `text` in the textual encoding of
// RFC 7468, whatever its label: a line "-----BEGIN <label>-----" at the start of a line,
// optional "name: value" header lines, Base64 lines, and the line "-----END <label>-----".
// Text around the block is ignored. A damaged block (no matching end line, a wrong label,
// Base64 that does not decode, another boundary line inside it) is passed over, and the
// search goes on from the line after its opening line. nullopt when no block is found.
std::optional<std::string> firstPEMBlock(std::string_view text);

}  // namespace varno::status
