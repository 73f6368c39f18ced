// Replaces some of the panel's varno:: commands by Tcl procedures that record their
// arguments, and puts the real commands back when it goes. Lets a UI test press a button and
// see exactly the words it handed the panel, without running the action behind it.
#pragma once

#include <initializer_list>
#include <string>
#include <vector>

#include "tk_support.h"

namespace varno::testing {

class CommandRecorder {
 public:
  // `names` without the namespace, e.g. {"copy", "join"}.
  CommandRecorder(std::initializer_list<std::string> names) : names_(names) {
    for (const auto& c : names_) {
      eval("rename ::varno::" + c + " ::__recorded_" + c + "\nproc ::varno::" + c +
           " args {lappend ::__calls [list " + c + " {*}$args]}");
    }
    eval("set ::__calls {}");
  }
  ~CommandRecorder() {
    for (const auto& c : names_) {
      eval("rename ::varno::" + c + " {}\nrename ::__recorded_" + c + " ::varno::" + c);
    }
  }
  CommandRecorder(const CommandRecorder&) = delete;
  CommandRecorder& operator=(const CommandRecorder&) = delete;

  // Each recorded call as its words: the command's short name, then its arguments.
  std::vector<std::vector<std::string>> calls() const {
    std::vector<std::vector<std::string>> out;
    const int n = std::stoi(eval("llength $::__calls"));
    for (int i = 0; i < n; ++i) {
      const std::string call = "[lindex $::__calls " + std::to_string(i) + "]";
      const int words = std::stoi(eval("llength " + call));
      std::vector<std::string> w;
      for (int k = 0; k < words; ++k) w.push_back(eval("lindex " + call + " " + std::to_string(k)));
      out.push_back(std::move(w));
    }
    return out;
  }

 private:
  std::vector<std::string> names_;
};

}  // namespace varno::testing
