/*
 * Serves icon files from the table compiled into the program and turns PNG bytes into RGBA pixels.
 * read builds "png/<name>.png" and looks for exactly that entry; decode runs read and then
 * decodePng. decodePng uses libpng's simplified reader: begin_read parses the header, the output
 * format and the size limit are then applied, and finish_read fills a buffer sized to width ×
 * height × 4.
 */
#include "icons/icons.h"

#include <png.h>

#include <cerrno>
#include <cstring>

#include "base/text.h"
#include "icons/embedded.h"

namespace varno::icons {
namespace {

// Far above any icon; keeps a damaged or hostile header from asking for gigabytes.
constexpr size_t kMaxPixels = size_t{1} << 24;

// Carries libpng's own message with the code 0, so a decode failure never answers notFound().
base::Error decodeError(const png_image& image) {
  return base::Error{std::string("png: ") + image.message, 0};
}

}  // namespace

base::Result<std::string> read(const std::string& name) {
  const std::string path = "png/" + name + ".png";
  // A linear scan over the first kFileCount entries; the empty-named entry after them is never
  // visited.
  for (size_t i = 0; i < embedded::kFileCount; ++i) {
    const embedded::Entry& e = embedded::kFiles[i];
    if (e.name == path) return std::string(e.data);
  }
  // ENOENT is what makes notFound() true for this error, both here and when decode passes it on.
  return base::fail("icons: no " + base::quoteLiteral(name) + ": file does not exist", ENOENT);
}

base::Result<Image> decode(const std::string& name) {
  auto bytes = read(name);
  if (!bytes) return std::unexpected(std::move(bytes.error()));
  return decodePng(*bytes);
}

base::Result<Image> decodePng(std::string_view bytes) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) {
    return std::unexpected(decodeError(image));  // libpng has freed the image already
  }
  // Set after begin_read, so finish_read converts any colour type and bit depth to 8-bit RGBA.
  image.format = PNG_FORMAT_RGBA;
  // The product is taken in size_t: 4096 × 4096 equals the limit and is accepted, while 4097 ×
  // 4096 is refused.
  const size_t pixels = size_t{image.width} * image.height;
  if (pixels > kMaxPixels) {
    // begin_read succeeded, so the image holds decoder state that this early return has to free.
    png_image_free(&image);
    return base::fail("png: image too large");
  }
  Image out;
  out.width = static_cast<int>(image.width);
  out.height = static_cast<int>(image.height);
  out.rgba.resize(pixels * 4);
  // Row length in bytes, four for each pixel. A positive stride puts the first row at the top of
  // the buffer.
  const auto stride = static_cast<png_int_32>(image.width * 4);
  // finish_read frees the image whatever its outcome.
  if (!png_image_finish_read(&image, nullptr, out.rgba.data(), stride, nullptr)) {
    return std::unexpected(decodeError(image));
  }
  return out;
}

}  // namespace varno::icons
