// The embedded icon set (PNG files under "png/") and their decoding.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/error.h"

namespace varno::icons {

// Decoded pixels: 8-bit straight-alpha RGBA, four bytes a pixel, rows from the top.
struct Image {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgba;
};

// The bytes of the embedded file `name` (e.g. "png/ok-dark-16.png"); a missing name gives
// "icons: no %q: <cause>" whose error still answers notFound().
base::Result<std::string> read(const std::string& name);

// Decodes the embedded PNG `name` to RGBA.
base::Result<Image> decode(const std::string& name);

}  // namespace varno::icons
