// The embedded icon set (PNG files under "png/") and their decoding.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace varno::icons {

// Decoded pixels: 8-bit straight-alpha RGBA, four bytes a pixel, rows from the top.
struct Image {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgba;
};

// The bytes of the embedded file "png/<name>.png", `name` being a base name such as
// "network-dark-16" (taken as it is). A missing name gives "icons: no %q: <cause>" whose
// error still answers notFound(). Any thread.
base::Result<std::string> read(const std::string& name);

// read(name), then decodePng; nothing is cached. Any thread.
base::Result<Image> decode(const std::string& name);

// Decodes a PNG of any colour type and bit depth to 8-bit RGBA; the error text is the
// decoder's, prefixed "png: ".
base::Result<Image> decodePng(std::string_view bytes);

}  // namespace varno::icons
