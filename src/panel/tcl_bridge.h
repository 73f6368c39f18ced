// The panel's only path to Tcl/Tk: one interpreter owned by its own Tk thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <variant>
#include <vector>

#include "base/error.h"
#include "icons/icons.h"

namespace varno::panel {

class TclBridge {
 public:
  // Starts the Tk thread and returns once Tcl and Tk are ready there. When Tcl_Init or
  // Tk_Init fails (no display) the process ends at once with status 2 and Tcl's message on
  // standard error.
  static std::unique_ptr<TclBridge> create();

  // Any thread. From the Tk thread the script runs at once (nested too); from any other
  // thread it is queued (at most 50 waiting) and the caller waits until it has run.
  // Returns Tcl's result text as the error when the script fails.
  std::optional<base::Error> evalScript(std::string_view script);

  // Any thread. Registers a Tcl command whose words convert, in order, to the handler's
  // parameters (std::string, int64_t, or std::vector<std::string> for the elements of a Tcl
  // list); a missing word gives "", 0 or no element, extra words are ignored, a failed
  // conversion fails the command without calling the handler.
  // Registering a name twice fails (the first stays).
  template <class... Args>
  std::optional<base::Error> addCommand(const std::string& name,
                                        std::function<void(Args...)> handler);

  // Any thread. Fills the photo image `name` (created when missing) with `image`. An image
  // holding fewer than width x height x 4 bytes fails without touching the photo.
  std::optional<base::Error> putPhoto(const std::string& name, const icons::Image& image);

  // Any thread. evalScript that also hands back Tcl's result text on success.
  base::Result<std::string> evalResult(std::string_view script);

  // Any thread. Runs `work` on the Tk thread (at once there, else queued like an evaluation)
  // and waits for it. Lets a caller tie its own bookkeeping to the moment a script ran.
  void runOnTk(const std::function<void()>& work);

  // Tk thread. Keys on their way to `path` or a window under it, which a script then destroys,
  // go to the window that has the keyboard focus when they are handled, as every key of the
  // application does, instead of to nothing. Holds for the windows of this call and the one
  // before it: a key is handled long before two more rebuilds have come.
  void keysOutlive(std::string_view path);

  // Any thread. True once the main window is destroyed: the process is then leaving, and
  // every script that uses a window fails.
  bool windowGone();

  // Requests waiting in the queue now, and the most that ever waited at once.
  size_t waiting() const;
  size_t maxWaiting() const;

  // True on the Tk thread.
  bool onTkThread() const;

  // Any thread but the Tk thread, once it will call no more into Tcl (a worker at its end):
  // gives back what Tcl keeps for the thread, which it would otherwise keep for good (about
  // 16 KB of allocation cache for any thread that queued work).
  static void leaveThread();

  ~TclBridge();

  // Type-erased form of addCommand.
  using Arg = std::variant<std::string, int64_t, std::vector<std::string>>;
  enum class ArgKind { Text, Int, List };
  std::optional<base::Error> addCommandRaw(const std::string& name, std::vector<ArgKind> kinds,
                                           std::function<void(const std::vector<Arg>&)> handler);

  struct Impl;

 private:
  TclBridge();
  std::unique_ptr<Impl> impl_;

  template <class T>
  static constexpr ArgKind kindOf() {
    static_assert(std::is_same_v<T, std::string> || std::is_same_v<T, int64_t> ||
                      std::is_same_v<T, std::vector<std::string>>,
                  "command parameters are std::string, int64_t or std::vector<std::string>");
    if constexpr (std::is_same_v<T, std::string>) return ArgKind::Text;
    if constexpr (std::is_same_v<T, int64_t>) return ArgKind::Int;
    return ArgKind::List;
  }
};

template <class... Args>
std::optional<base::Error> TclBridge::addCommand(const std::string& name,
                                                 std::function<void(Args...)> handler) {
  std::vector<ArgKind> kinds{kindOf<std::decay_t<Args>>()...};
  return addCommandRaw(
      name, std::move(kinds), [h = std::move(handler)](const std::vector<Arg>& args) {
        size_t i = 0;
        auto take = [&](auto tag) {
          using T = decltype(tag);
          return std::get<T>(args[i++]);
        };
        (void)take;  // unused by commands without parameters
        // Braced init keeps left-to-right evaluation of the conversions.
        std::apply(h, std::tuple<std::decay_t<Args>...>{take(std::decay_t<Args>{})...});
      });
}

// One double-quoted Tcl word that gives Tcl exactly the text's characters: \ " $ [ ] { } get a
// backslash, newline and carriage return become \n and \r, other control characters \u00XX,
// and each byte that is not UTF-8 becomes U+FFFD.
std::string q(std::string_view text);

}  // namespace varno::panel
