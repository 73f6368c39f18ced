/*
 * Checks the embedded icon set against a list built here of every expected name and size, then
 * checks the decoder itself. The set tests read each file's header bytes directly, decode the
 * file, and compare dark variants with light ones and teal logos with colour ones. The decoder
 * tests use encodePng, which calls libpng's simplified writer, to build small grey,
 * grey-with-alpha and palette images and check the exact RGBA bytes that come back. They also feed
 * in truncated and foreign data.
 */
#include "icons/icons.h"

#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "icons/embedded.h"

namespace varno::icons {
namespace {

// Pixel size that the decoded image must have.
struct Expected {
  int width;
  int height;
};

// Every file the set must hold, by base name, with its pixel size.
std::map<std::string, Expected> expectedSet() {
  std::map<std::string, Expected> set;
  auto add = [&](const std::vector<std::string>& names, const std::vector<std::string>& variants,
                 const std::vector<int>& sizes) {
    // Every name × variant × size combination becomes "name-variant-size" and is square at that
    // size.
    for (const auto& n : names)
      for (const auto& v : variants)
        for (int s : sizes) set[n + "-" + v + "-" + std::to_string(s)] = {s, s};
  };
  // 11 names × 2 variants × 2 sizes = 44 here. The later calls add 8, 24 and 48, and the two
  // wordmarks bring the total to the 126 checked below.
  add({"agent", "certificate", "close", "copy", "diagnostics", "external", "join", "monitoring",
       "network", "refresh", "settings"},
      {"dark", "light"}, {16, 32});
  add({"ok", "warn", "fail", "info"}, {"color"}, {16, 32});
  add({"logo"}, {"color", "teal", "dark", "light"}, {16, 22, 32, 48, 64, 128});
  add({"tray-healthy", "tray-attention", "tray-disconnected", "tray-notenrolled"},
      {"dark", "light", "teal"}, {16, 22, 32, 48});
  set["wordmark-28"] = {93, 28};
  set["wordmark-56"] = {186, 56};
  return set;
}

// Alpha-weighted mean luminance of the drawn pixels.
double inkLuminance(const Image& img) {
  // Weighted by alpha, so transparent pixels add nothing. A fully transparent image returns 0
  // instead of dividing by zero.
  double sum = 0, weight = 0;
  // The bound i + 3 stops at the last whole pixel.
  for (size_t i = 0; i + 3 < img.rgba.size(); i += 4) {
    const double a = img.rgba[i + 3];
    // These are the Rec. 709 luminance weights, applied to the 0–255 channel values.
    sum += a * (0.2126 * img.rgba[i] + 0.7152 * img.rgba[i + 1] + 0.0722 * img.rgba[i + 2]);
    weight += a;
  }
  return weight > 0 ? sum / weight : 0;
}

// The two sets are compared as wholes, so an extra file fails the test just as a missing one does.
TEST(IconSet, HoldsExactlyTheNamedFiles) {
  const auto want = expectedSet();
  ASSERT_EQ(want.size(), 126u);
  std::set<std::string> have;
  for (size_t i = 0; i < embedded::kFileCount; ++i) {
    have.insert(std::string(embedded::kFiles[i].name));
  }
  std::set<std::string> wantPaths;
  for (const auto& [name, _] : want) wantPaths.insert("png/" + name + ".png");
  // kFiles has no entry with the empty name in its first kFileCount entries, so the empty end
  // entry never shows up in `have`.
  EXPECT_EQ(have, wantPaths);
}

TEST(IconSet, EveryFileIsASmall8BitRgbaPngOfItsSizeWithArtwork) {
  for (const auto& [name, size] : expectedSet()) {
    SCOPED_TRACE(name);
    auto bytes = read(name);
    ASSERT_TRUE(bytes.has_value()) << bytes.error().message;
    EXPECT_LT(bytes->size(), 6u * 1024);
    // 26 bytes are needed before bytes 24 and 25 of the header can be read.
    ASSERT_GE(bytes->size(), 26u);
    EXPECT_EQ(bytes->compare(0, 8, "\x89PNG\r\n\x1a\n"), 0);
    // After the 8-byte signature and the 4-byte chunk length, the first chunk's type must be IHDR.
    // Its data begins at 16, which puts the bit depth at 24 and the colour type at 25.
    EXPECT_EQ(bytes->compare(12, 4, "IHDR"), 0);
    EXPECT_EQ((*bytes)[24], 8) << "bit depth";
    EXPECT_EQ((*bytes)[25], 6) << "colour type (truecolour with alpha)";

    auto img = decode(name);
    ASSERT_TRUE(img.has_value()) << img.error().message;
    EXPECT_EQ(img->width, size.width);
    EXPECT_EQ(img->height, size.height);
    ASSERT_EQ(img->rgba.size(), size_t(size.width) * size.height * 4);
    // Drawn art, not an empty or filled rectangle: clear background and solid strokes.
    size_t clear = 0, solid = 0;
    // Starting at 3 and stepping by 4 visits only the alpha bytes.
    for (size_t i = 3; i < img->rgba.size(); i += 4) {
      clear += img->rgba[i] == 0;
      solid += img->rgba[i] == 255;
    }
    EXPECT_GT(clear, 0u);
    EXPECT_GT(solid, 0u);
  }
}

TEST(IconSet, DarkVariantsAreDarkerThanLightOnes) {
  for (const auto& [name, size] : expectedSet()) {
    // Only dark variants are visited. Replacing the 6 characters of "-dark-" gives the matching
    // light name, e.g. "agent-dark-16" becomes "agent-light-16".
    const auto at = name.find("-dark-");
    if (at == std::string::npos) continue;
    SCOPED_TRACE(name);
    std::string light = name;
    light.replace(at, 6, "-light-");
    auto dark = decode(name);
    auto bright = decode(light);
    ASSERT_TRUE(dark && bright);
    // The light ink must be brighter by more than 60 on the 0–255 scale.
    EXPECT_LT(inkLuminance(*dark) + 60, inkLuminance(*bright));
  }
}

// The teal logos must be byte-for-byte copies of the colour logos at every size; the decoded
// pixels are then compared at 128.
TEST(IconSet, TealLogosAreTheColourLogos) {
  for (int s : {16, 22, 32, 48, 64, 128}) {
    SCOPED_TRACE(s);
    auto teal = read("logo-teal-" + std::to_string(s));
    auto colour = read("logo-color-" + std::to_string(s));
    ASSERT_TRUE(teal && colour);
    EXPECT_EQ(*teal, *colour);
  }
  auto teal = decode("logo-teal-128");
  auto colour = decode("logo-color-128");
  ASSERT_TRUE(teal && colour);
  EXPECT_EQ(teal->rgba, colour->rgba);
}

TEST(IconSet, PanelIconsDecodeToTheirSizes) {
  auto glyph = decode("network-dark-16");
  ASSERT_TRUE(glyph.has_value());
  EXPECT_EQ(glyph->width, 16);
  EXPECT_EQ(glyph->height, 16);
  auto wordmark = decode("wordmark-28");
  ASSERT_TRUE(wordmark.has_value());
  EXPECT_EQ(wordmark->width, 93);
  EXPECT_EQ(wordmark->height, 28);
}

// The name is used exactly as given. Case, an added ".png", a "png/" or "./" prefix and spaces are
// not adjusted, and quoteLiteral escapes the quote, the backslash and the newline in the message.
TEST(IconRead, MissingNamesFailAsNotFound) {
  struct Case {
    std::string name;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"", R"(icons: no "": file does not exist)"},
      {"network-dark-24", R"(icons: no "network-dark-24": file does not exist)"},
      {"Network-dark-16", R"(icons: no "Network-dark-16": file does not exist)"},
      {"network-dark-16.png", R"(icons: no "network-dark-16.png": file does not exist)"},
      {"png/network-dark-16", R"(icons: no "png/network-dark-16": file does not exist)"},
      {"./network-dark-16", R"(icons: no "./network-dark-16": file does not exist)"},
      {" network-dark-16", R"(icons: no " network-dark-16": file does not exist)"},
      {"wordmark-none-28", R"(icons: no "wordmark-none-28": file does not exist)"},
      {"a\"b\\c\nd", R"(icons: no "a\"b\\c\nd": file does not exist)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto bytes = read(c.name);
    ASSERT_FALSE(bytes.has_value());
    EXPECT_EQ(bytes.error().message, c.message);
    EXPECT_TRUE(bytes.error().notFound());
    // decode must pass on read's error unchanged: the same text and still not-found.
    auto img = decode(c.name);
    ASSERT_FALSE(img.has_value());
    EXPECT_EQ(img.error().message, c.message);
    EXPECT_TRUE(img.error().notFound());
  }
}

// Encodes `pixels` (in `format`, with an optional colour map) with libpng's simplified writer.
std::string encodePng(png_uint_32 format, int width, int height, const std::vector<uint8_t>& pixels,
                      const std::vector<uint8_t>& colormap = {}) {
  // Fields that are not set must be zero before libpng's simplified API is used.
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.format = format;
  image.width = width;
  image.height = height;
  // Four bytes for each colour-map entry: 12 bytes give 3 entries.
  image.colormap_entries = colormap.size() / 4;
  png_alloc_size_t size = 0;
  const void* map = colormap.empty() ? nullptr : colormap.data();
  // EXPECT instead of ASSERT, because gtest's ASSERT macros can only be used in functions that
  // return void. A row stride of 0 lets libpng work out the row length.
  EXPECT_TRUE(png_image_write_get_memory_size(image, size, 0, pixels.data(), 0, map));
  std::string out(size, '\0');
  EXPECT_TRUE(png_image_write_to_memory(&image, out.data(), &size, 0, pixels.data(), 0, map))
      << image.message;
  // The writer sets size to the bytes it actually used, which can be fewer than the estimate.
  out.resize(size);
  return out;
}

// In the palette case the pixel indices 0, 1, 2, 1 pick colour-map entries, and the third entry is
// fully transparent, so it decodes to four zeros. Grey values are copied into R, G and B.
// Grey-with-alpha keeps its alpha byte.
TEST(DecodePng, ConvertsPaletteAndGreyToRgba) {
  struct Case {
    const char* kind;
    png_uint_32 format;
    std::vector<uint8_t> pixels;
    std::vector<uint8_t> colormap;
    uint8_t colourType;  // as written in the header
    std::vector<uint8_t> rgba;
  };
  const std::vector<Case> cases = {
      {"palette with transparency",
       PNG_FORMAT_RGBA_COLORMAP,
       {0, 1, 2, 1},
       {0x20, 0x40, 0x60, 0xff, 0xe0, 0x10, 0x30, 0xff, 0, 0, 0, 0},
       3,
       {0x20, 0x40, 0x60, 0xff, 0xe0, 0x10, 0x30, 0xff, 0, 0, 0, 0, 0xe0, 0x10, 0x30, 0xff}},
      {"grey",
       PNG_FORMAT_GRAY,
       {0x00, 0x80, 0xc0, 0xff},
       {},
       0,
       {0, 0, 0, 0xff, 0x80, 0x80, 0x80, 0xff, 0xc0, 0xc0, 0xc0, 0xff, 0xff, 0xff, 0xff, 0xff}},
      {"grey with alpha",
       PNG_FORMAT_GA,
       {0x80, 0x80, 0x40, 0xff, 0x10, 0x20, 0xc0, 0xc0},
       {},
       4,
       {0x80, 0x80, 0x80, 0x80, 0x40, 0x40, 0x40, 0xff, 0x10, 0x10, 0x10, 0x20, 0xc0, 0xc0, 0xc0,
        0xc0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    const std::string png = encodePng(c.format, 2, 2, c.pixels, c.colormap);
    ASSERT_GT(png.size(), 26u);
    // PNG colour types: 3 is palette, 0 is grey and 4 is grey with alpha.
    ASSERT_EQ(png[25], c.colourType) << "the test must write the colour type it names";
    auto img = decodePng(png);
    ASSERT_TRUE(img.has_value()) << img.error().message;
    EXPECT_EQ(img->width, 2);
    EXPECT_EQ(img->height, 2);
    EXPECT_EQ(img->rgba, c.rgba);
  }
}

// A half-transparent pixel must come back with its colour bytes unchanged, not multiplied by its
// alpha.
TEST(DecodePng, KeepsAlphaStraight) {
  const std::vector<uint8_t> pixel = {0xc8, 0x64, 0x32, 0x80};
  auto img = decodePng(encodePng(PNG_FORMAT_RGBA, 1, 1, pixel));
  ASSERT_TRUE(img.has_value()) << img.error().message;
  EXPECT_EQ(img->rgba, pixel);
}

// The inputs are empty data, foreign data, half of a real icon, and the first 40 bytes of it. Each
// must fail with a non-empty "png: " message that does not answer notFound().
TEST(DecodePng, RejectsWhatIsNotAWholePng) {
  auto icon = read("logo-color-128");
  ASSERT_TRUE(icon.has_value());
  for (const std::string& bytes : {std::string(), std::string("GIF89a not a png"),
                                   icon->substr(0, icon->size() / 2), icon->substr(0, 40)}) {
    SCOPED_TRACE(bytes.size());
    auto img = decodePng(bytes);
    ASSERT_FALSE(img.has_value());
    EXPECT_TRUE(img.error().message.starts_with("png: ")) << img.error().message;
    EXPECT_GT(img.error().message.size(), 5u);
    EXPECT_FALSE(img.error().notFound());
  }
}

}  // namespace
}  // namespace varno::icons
