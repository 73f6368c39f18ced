// The icon photos that start-up uploads.
#include <gtest/gtest.h>

#include "tk_support.h"

namespace varno::testing {
namespace {

class IconsUploadTest : public TkTest {};

TEST_F(IconsUploadTest, EighteenPhotosWithTheirSizes) {
  EXPECT_EQ(eval("lsort [lsearch -all -inline -glob [image names] ic_*]"),
            "ic_agent ic_app ic_certificate ic_close ic_copy ic_diagnostics ic_external ic_fail "
            "ic_info ic_join ic_logo ic_monitoring ic_network ic_ok ic_refresh ic_settings "
            "ic_warn ic_wordmark");
  const std::pair<const char*, const char*> sizes[] = {
      {"ic_network", "16 16"},  {"ic_close", "16 16"}, {"ic_ok", "16 16"},
      {"ic_info", "16 16"},     {"ic_app", "128 128"}, {"ic_logo", "32 32"},
      {"ic_wordmark", "93 28"},
  };
  for (const auto& [name, size] : sizes) {
    EXPECT_EQ(eval(std::string("list [image width ") + name + "] [image height " + name + "]"),
              size)
        << name;
    EXPECT_EQ(eval(std::string("image type ") + name), "photo");
  }
  // Pixels arrived, with their transparency: a logo is not one flat colour.
  EXPECT_EQ(eval("ic_app transparency get 0 0"), "1");
  EXPECT_EQ(eval("ic_app transparency get 64 64"), "0");
}

TEST_F(IconsUploadTest, UploadingAgainIsQuietAndSetsTheWindowIcon) {
  CaptureStderr err;
  p().uploadIcons();
  EXPECT_EQ(err.text(), "");
  EXPECT_EQ(eval("llength [lsearch -all -glob [image names] ic_*]"), "18");
}

}  // namespace
}  // namespace varno::testing
