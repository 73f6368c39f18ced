// The icon photos that start-up uploads.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "scoped_override.h"
#include "tk_support.h"

namespace varno::testing {
namespace {

// Listed in the order Tcl's lsort gives, so join(kImages) can be compared directly with
// iconImages().
const std::vector<std::string> kImages = {
    "ic_agent",    "ic_app",  "ic_certificate", "ic_close",    "ic_copy", "ic_diagnostics",
    "ic_external", "ic_fail", "ic_info",        "ic_join",     "ic_logo", "ic_monitoring",
    "ic_network",  "ic_ok",   "ic_refresh",     "ic_settings", "ic_warn", "ic_wordmark"};

// Joins with single spaces and no leading space; an empty vector gives "".
std::string join(const std::vector<std::string>& words) {
  std::string out;
  for (const auto& w : words) out += (out.empty() ? "" : " ") + w;
  return out;
}

// Keeps only the ic_ images and sorts them, so the order in which they were created does not
// matter.
std::string iconImages() { return eval("lsort [lsearch -all -inline -glob [image names] ic_*]"); }

class IconsUploadTest : public TkTest {};

TEST_F(IconsUploadTest, EighteenPhotosWithTheirSizes) {
  EXPECT_EQ(iconImages(), join(kImages));
  // Checks sizes for only some of the eighteen; each must also be a photo image.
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
  WmRecorder wm;
  CaptureStderr err;
  // Uploading over a full set must print nothing and still leave exactly eighteen ic_ images.
  p().uploadIcons();
  EXPECT_EQ(err.text(), "");
  EXPECT_EQ(eval("llength [lsearch -all -glob [image names] ic_*]"), "18");
  EXPECT_EQ(wm.calls("iconphoto"), std::vector<std::string>{"iconphoto . -default ic_app"});
}

TEST_F(IconsUploadTest, AFileThatDoesNotDecodeCostsOnlyItsOwnImage) {
  struct Case {
    std::string file;
    std::string image;
    bool windowIcon;
    std::string buildErrors;  // what building the status view prints without the image
  };
  // Each case shows what losing one image costs: ic_network only gets an error when the status
  // view is built, and ic_app only loses the window icon.
  const Case cases[] = {
      {"network-dark-16", "ic_network", true, "tcl: image \"ic_network\" doesn't exist\n"},
      // Without its picture the window keeps the window manager's icon.
      {"logo-color-128", "ic_app", false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    // Whatever happens below, the next test finds the whole set again.
    struct Restore {
      panel::Panel& p;
      ~Restore() {
        p.decodeIcon = nullptr;
        p.uploadIcons();
      }
    } restore{p()};
    // Deleting the image first means the check below shows that a failed decode leaves it absent,
    // not an old copy in place.
    eval("image delete " + c.image);
    ScopedOverride decode(p().decodeIcon, [&](const std::string& name) {
      // Only the file under test is asked for under another name, such as network-dark-16-missing;
      // every other file decodes as usual.
      return icons::decode(name == c.file ? name + "-missing" : name);
    });
    {
      WmRecorder wm;
      CaptureStderr err;
      p().uploadIcons();
      EXPECT_EQ(err.text(), "");
      std::vector<std::string> rest = kImages;
      std::erase(rest, c.image);
      EXPECT_EQ(iconImages(), join(rest));
      EXPECT_EQ(wm.calls("iconphoto").size(), c.windowIcon ? 1u : 0u);
    }
    // A new capture, so the build errors are checked apart from the upload's.
    CaptureStderr err;
    p().setView("status");
    p().build();
    EXPECT_EQ(err.text(), c.buildErrors);
  }
  EXPECT_EQ(iconImages(), join(kImages));
}

}  // namespace
}  // namespace varno::testing
