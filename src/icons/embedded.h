// The icon files compiled into the program; the table is generated from src/icons/png at
// build time (embed.cmake).
#pragma once

#include <cstddef>
#include <string_view>

namespace varno::icons::embedded {

struct Entry {
  std::string_view name;  // "png/" + file name
  std::string_view data;
};

// kFileCount entries sorted by name, then one entry with an empty name.
extern const Entry kFiles[];
extern const std::size_t kFileCount;

}  // namespace varno::icons::embedded
