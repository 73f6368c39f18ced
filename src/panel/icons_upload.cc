#include "icons/icons.h"
#include "panel/panel.h"

namespace varno::panel {

namespace {

struct Upload {
  const char* file;
  const char* image;
};

// Embedded icon file, and the photo image the scripts name it by.
constexpr Upload kUploads[] = {
    {"network-dark-16", "ic_network"},
    {"certificate-dark-16", "ic_certificate"},
    {"monitoring-dark-16", "ic_monitoring"},
    {"agent-dark-16", "ic_agent"},
    {"copy-dark-16", "ic_copy"},
    {"settings-dark-16", "ic_settings"},
    {"diagnostics-dark-16", "ic_diagnostics"},
    {"external-dark-16", "ic_external"},
    {"refresh-dark-16", "ic_refresh"},
    {"join-dark-16", "ic_join"},
    {"close-dark-16", "ic_close"},
    {"ok-color-16", "ic_ok"},
    {"warn-color-16", "ic_warn"},
    {"fail-color-16", "ic_fail"},
    {"info-color-16", "ic_info"},
    {"logo-color-128", "ic_app"},
    {"logo-color-32", "ic_logo"},
    {"wordmark-28", "ic_wordmark"},
};

}  // namespace

void Panel::uploadIcons() {
  for (const Upload& u : kUploads) {
    // A missing or broken file costs only its own image; a script naming it reports then.
    auto img = decodeIcon ? decodeIcon(u.file) : icons::decode(u.file);
    if (!img) continue;
    (void)ir->putPhoto(u.image, *img);
    if (std::string_view(u.image) == "ic_app") tcl("wm iconphoto . -default ic_app");
  }
}

}  // namespace varno::panel
