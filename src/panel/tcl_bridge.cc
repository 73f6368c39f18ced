#include "panel/tcl_bridge.h"

#include <tcl.h>
#include <tk.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <exception>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "base/file.h"
#include "base/text.h"

namespace varno::panel {

namespace {

// More callers than this block before they queue anything, so a burst of workers cannot
// flood the Tk thread's event queue.
constexpr size_t kQueueRoom = 50;

struct Request {
  const std::function<void()>* work;
  bool finished = false;
  std::condition_variable cv;
};

struct CommandData {
  std::vector<TclBridge::ArgKind> kinds;
  std::function<void(const std::vector<TclBridge::Arg>&)> handler;
};

std::once_flag findExecutableOnce;

[[noreturn]] void fatalInit(Tcl_Interp* interp, const char* what) {
  base::writeStderr(std::string("varno-panel: cannot initialise ") + what + ": " +
                    Tcl_GetStringResult(interp) + "\n");
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(2);
}

// Text of the channel that waits for the end of its line.
struct StderrLine {
  std::string text;
  bool flushWhenIdle = false;
};

void writeLine(ClientData data) {
  auto* line = static_cast<StderrLine*>(data);
  if (line->flushWhenIdle) Tcl_CancelIdleCall(writeLine, line);
  line->flushWhenIdle = false;
  if (!line->text.empty()) base::writeStderr(line->text);
  line->text.clear();
}

// Tcl's own standard error channel writes with a blocking write on the Tk thread ("puts stderr"
// of bgerror): a reader that stalled would freeze the window for good. This one hands the text
// to writeStderr and takes what it dropped as written, as a line nobody can read is lost anyway.
// Unbuffered, "puts" hands over a line's text and its line end apart: they go out together, so
// a stalled reader costs a line one wait and another thread's line never lands in between. What
// has no line end yet goes out once the thread is idle.
int stderrOutput(ClientData data, const char* buf, int toWrite, int*) {
  auto* line = static_cast<StderrLine*>(data);
  line->text.append(buf, static_cast<size_t>(std::max(toWrite, 0)));
  if (!line->text.empty() && line->text.back() == '\n') {
    writeLine(line);
  } else if (!line->flushWhenIdle && !line->text.empty()) {
    line->flushWhenIdle = true;
    Tcl_DoWhenIdle(writeLine, line);
  }
  return toWrite;
}
int stderrInput(ClientData, char*, int, int* errorCode) {
  *errorCode = EINVAL;
  return -1;
}
int stderrClose(ClientData data, Tcl_Interp*) {
  auto* line = static_cast<StderrLine*>(data);
  writeLine(line);
  delete line;
  return 0;
}
void stderrWatch(ClientData, int) {}
int stderrHandle(ClientData, int, ClientData*) { return TCL_ERROR; }

const Tcl_ChannelType kStderrChannel = {
    "varno-stderr", TCL_CHANNEL_VERSION_5,
    stderrClose,    stderrInput,
    stderrOutput,   nullptr,
    nullptr,        nullptr,
    stderrWatch,    stderrHandle,
    nullptr,        nullptr,
    nullptr,        nullptr,
    nullptr,        nullptr,
    nullptr,
};

// In place of the channel Tcl would make of file descriptor 2 for this thread on first use.
void boundStderrChannel() {
  Tcl_Channel channel =
      Tcl_CreateChannel(&kStderrChannel, "stderr", new StderrLine(), TCL_WRITABLE);
  // Like Tcl's own: each puts goes out at once.
  Tcl_SetChannelOption(nullptr, channel, "-buffering", "none");
  Tcl_SetStdChannel(channel, TCL_STDERR);
}

}  // namespace

struct TclBridge::Impl {
  Tcl_Interp* interp = nullptr;
  Tcl_ThreadId tkThread{};

  mutable std::mutex mu;
  std::condition_variable notFull;
  std::deque<Request*> queue;
  size_t highWater = 0;

  // Names registered through the bridge; touched only on the Tk thread.
  std::set<std::string> names;

  // The windows of the last two keysOutlive calls; touched only on the Tk thread.
  std::set<Window> keyWindows[2];
};

namespace {

struct BridgeEvent {
  Tcl_Event header;  // first, so Tcl can treat the block as a Tcl_Event
  TclBridge::Impl* impl;
};

// Runs one queued request. Only the full event loop (main loop, tkwait, vwait and the modal
// dialogs built on them) may run requests: "update" passes TCL_DONT_WAIT, and a request
// slipped in there would run in the middle of whatever script called it.
int serviceRequest(Tcl_Event* ev, int flags) {
  if (flags != TCL_ALL_EVENTS) return 0;
  auto* impl = reinterpret_cast<BridgeEvent*>(ev)->impl;
  Request* req = nullptr;
  {
    std::lock_guard lock(impl->mu);
    if (impl->queue.empty()) return 1;
    req = impl->queue.front();
    impl->queue.pop_front();
  }
  impl->notFull.notify_one();
  try {
    (*req->work)();
  } catch (...) {
    // Work items are the bridge's own and do not throw; never leave a caller waiting.
  }
  std::lock_guard lock(impl->mu);
  req->finished = true;
  // Notified under the lock: the waiter owns `req` and may destroy it once it can lock.
  req->cv.notify_one();
  return 1;
}

// A Tcl string as UTF-8: Tcl keeps a NUL as C0 80, which is no UTF-8 and would reach a file,
// the clipboard or a program as two stray bytes.
std::string objText(Tcl_Obj* obj) {
  int len = 0;
  const char* s = Tcl_GetStringFromObj(obj, &len);
  const std::string_view text(s, static_cast<size_t>(len));
  if (text.find("\xC0\x80") == std::string_view::npos) return std::string(text);
  static Tcl_Encoding utf8 = Tcl_GetEncoding(nullptr, "utf-8");
  Tcl_DString ds;
  Tcl_UtfToExternalDString(utf8, s, len, &ds);
  std::string out(Tcl_DStringValue(&ds), static_cast<size_t>(Tcl_DStringLength(&ds)));
  Tcl_DStringFree(&ds);
  return out;
}

base::Result<std::string> evalHere(Tcl_Interp* interp, std::string_view script) {
  int code = Tcl_EvalEx(interp, script.data(), static_cast<int>(script.size()), 0);
  std::string result = objText(Tcl_GetObjResult(interp));
  if (code != TCL_OK) return base::fail(std::move(result));
  return result;
}

int commandProc(ClientData data, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]) {
  auto* cmd = static_cast<CommandData*>(data);
  std::vector<TclBridge::Arg> args;
  args.reserve(cmd->kinds.size());
  for (size_t i = 0; i < cmd->kinds.size(); ++i) {
    Tcl_Obj* word = static_cast<int>(i) + 1 < objc ? objv[i + 1] : nullptr;
    if (cmd->kinds[i] == TclBridge::ArgKind::Text) {
      args.emplace_back(word ? objText(word) : std::string());
    } else if (cmd->kinds[i] == TclBridge::ArgKind::List) {
      int n = 0;
      Tcl_Obj** elems = nullptr;
      if (word && Tcl_ListObjGetElements(interp, word, &n, &elems) != TCL_OK) return TCL_ERROR;
      std::vector<std::string> list;
      for (int k = 0; k < n; ++k) list.push_back(objText(elems[k]));
      args.emplace_back(std::move(list));
    } else {
      Tcl_WideInt v = 0;
      if (word && Tcl_GetWideIntFromObj(interp, word, &v) != TCL_OK) return TCL_ERROR;
      args.emplace_back(static_cast<int64_t>(v));
    }
  }
  try {
    cmd->handler(args);
  } catch (const std::exception& e) {
    Tcl_SetObjResult(interp, Tcl_NewStringObj((std::string("panel: ") + e.what()).c_str(), -1));
    return TCL_ERROR;
  }
  Tcl_ResetResult(interp);
  return TCL_OK;
}

void commandDeleted(ClientData data) { delete static_cast<CommandData*>(data); }

// Seen before Tk looks the event's window up. Tk drops a key whose window is gone; one of a
// window that keysOutlive named is handed to the main window instead, which passes every key
// on to the focus.
int keepKey(ClientData data, XEvent* ev) {
  if (ev->type != KeyPress && ev->type != KeyRelease) return 0;
  auto* impl = static_cast<TclBridge::Impl*>(data);
  const Window w = ev->xany.window;
  if (!impl->keyWindows[0].contains(w) && !impl->keyWindows[1].contains(w)) return 0;
  if (Tk_IdToWindow(ev->xany.display, w) != nullptr) return 0;
  Tk_Window main = Tk_MainWindow(impl->interp);
  if (main == nullptr || Tk_WindowId(main) == None) return 0;
  ev->xany.window = Tk_WindowId(main);
  return 0;
}

}  // namespace

TclBridge::TclBridge() : impl_(std::make_unique<Impl>()) {}

// The Tk thread lives as long as the process and keeps using Impl, so it is never freed.
TclBridge::~TclBridge() { (void)impl_.release(); }

std::unique_ptr<TclBridge> TclBridge::create() {
  // Without this the interpreter's system encoding stays iso8859-1.
  std::call_once(findExecutableOnce, [] { Tcl_FindExecutable(nullptr); });

  std::unique_ptr<TclBridge> bridge(new TclBridge());
  Impl* impl = bridge->impl_.get();
  std::mutex readyMu;
  std::condition_variable readyCv;
  bool ready = false;

  std::thread([impl, &readyMu, &readyCv, &ready] {
    boundStderrChannel();
    impl->interp = Tcl_CreateInterp();
    impl->tkThread = Tcl_GetCurrentThread();
    // Tk names the application after argv0; a fixed name lets `send` find the panel.
    Tcl_SetVar2(impl->interp, "argv0", nullptr, "varno-panel", TCL_GLOBAL_ONLY);
    if (Tcl_Init(impl->interp) != TCL_OK) fatalInit(impl->interp, "Tcl");
    if (Tk_Init(impl->interp) != TCL_OK) fatalInit(impl->interp, "Tk");
    Tk_CreateGenericHandler(keepKey, impl);
    {
      std::lock_guard lock(readyMu);
      ready = true;
      readyCv.notify_one();
    }
    Tk_MainLoop();
    // The main window is gone and the process is about to leave; keep serving the queue so
    // no caller waits for ever meanwhile.
    for (;;) Tcl_DoOneEvent(TCL_ALL_EVENTS);
  }).detach();

  std::unique_lock lock(readyMu);
  readyCv.wait(lock, [&] { return ready; });
  return bridge;
}

bool TclBridge::onTkThread() const { return Tcl_GetCurrentThread() == impl_->tkThread; }

void TclBridge::leaveThread() { Tcl_FinalizeThread(); }

void TclBridge::runOnTk(const std::function<void()>& work) {
  if (onTkThread()) {
    work();
    return;
  }
  Request req;
  req.work = &work;
  {
    std::unique_lock lock(impl_->mu);
    impl_->notFull.wait(lock, [&] { return impl_->queue.size() < kQueueRoom; });
    impl_->queue.push_back(&req);
    impl_->highWater = std::max(impl_->highWater, impl_->queue.size());
  }
  auto* ev = reinterpret_cast<BridgeEvent*>(Tcl_Alloc(sizeof(BridgeEvent)));
  ev->header.proc = serviceRequest;
  ev->header.nextPtr = nullptr;
  ev->impl = impl_.get();
  Tcl_ThreadQueueEvent(impl_->tkThread, &ev->header, TCL_QUEUE_TAIL);
  Tcl_ThreadAlert(impl_->tkThread);

  std::unique_lock lock(impl_->mu);
  req.cv.wait(lock, [&] { return req.finished; });
}

base::Result<std::string> TclBridge::evalResult(std::string_view script) {
  if (script.empty()) return std::string();
  base::Result<std::string> out;
  runOnTk([&] { out = evalHere(impl_->interp, script); });
  return out;
}

std::optional<base::Error> TclBridge::evalScript(std::string_view script) {
  auto r = evalResult(script);
  if (!r) return r.error();
  return std::nullopt;
}

std::optional<base::Error> TclBridge::addCommandRaw(
    const std::string& name, std::vector<ArgKind> kinds,
    std::function<void(const std::vector<Arg>&)> handler) {
  std::optional<base::Error> err;
  runOnTk([&] {
    if (impl_->names.count(name)) {
      err = base::Error{"panel: command " + name + " is already registered"};
      return;
    }
    auto* data = new CommandData{std::move(kinds), std::move(handler)};
    Tcl_CreateObjCommand(impl_->interp, name.c_str(), commandProc, data, commandDeleted);
    impl_->names.insert(name);
  });
  return err;
}

std::optional<base::Error> TclBridge::putPhoto(const std::string& name, const icons::Image& image) {
  if (image.width < 0 || image.height < 0 ||
      image.rgba.size() < static_cast<size_t>(image.width) * image.height * 4) {
    return base::Error{"panel: image " + name + " has fewer pixels than its size"};
  }
  std::optional<base::Error> err;
  runOnTk([&] {
    Tcl_Interp* interp = impl_->interp;
    Tk_PhotoHandle photo = Tk_FindPhoto(interp, name.c_str());
    if (!photo) {
      Tcl_Obj* words[] = {Tcl_NewStringObj("image", -1), Tcl_NewStringObj("create", -1),
                          Tcl_NewStringObj("photo", -1),
                          Tcl_NewStringObj(name.data(), static_cast<int>(name.size()))};
      for (Tcl_Obj* w : words) Tcl_IncrRefCount(w);
      int code = Tcl_EvalObjv(interp, 4, words, 0);
      for (Tcl_Obj* w : words) Tcl_DecrRefCount(w);
      if (code != TCL_OK) {
        err = base::Error{Tcl_GetStringResult(interp)};
        return;
      }
      photo = Tk_FindPhoto(interp, name.c_str());
      if (!photo) {
        err = base::Error{"panel: no photo image " + name};
        return;
      }
    }
    std::vector<unsigned char> pixels(
        image.rgba.begin(),
        image.rgba.begin() + static_cast<size_t>(image.width) * image.height * 4);
    Tk_PhotoImageBlock block{};
    block.pixelPtr = pixels.data();
    block.width = image.width;
    block.height = image.height;
    block.pitch = image.width * 4;
    block.pixelSize = 4;
    block.offset[0] = 0;
    block.offset[1] = 1;
    block.offset[2] = 2;
    block.offset[3] = 3;
    if (Tk_PhotoPutBlock(interp, photo, &block, 0, 0, image.width, image.height,
                         TK_PHOTO_COMPOSITE_SET) != TCL_OK) {
      err = base::Error{Tcl_GetStringResult(interp)};
    }
  });
  return err;
}

void TclBridge::keysOutlive(std::string_view path) {
  Tcl_Interp* interp = impl_->interp;
  Tk_Window main = Tk_MainWindow(interp);
  std::set<Window> windows;
  std::vector<std::string> todo{std::string(path)};
  while (!todo.empty()) {
    const std::string name = std::move(todo.back());
    todo.pop_back();
    Tk_Window w = main ? Tk_NameToWindow(interp, name.c_str(), main) : nullptr;
    if (w == nullptr) continue;
    // A window not made in the display yet has no keys on their way.
    if (Tk_WindowId(w) != None) windows.insert(Tk_WindowId(w));
    Tcl_Obj* words[] = {Tcl_NewStringObj("winfo", -1), Tcl_NewStringObj("children", -1),
                        Tcl_NewStringObj(name.data(), static_cast<int>(name.size()))};
    for (Tcl_Obj* o : words) Tcl_IncrRefCount(o);
    const int code = Tcl_EvalObjv(interp, 3, words, 0);
    for (Tcl_Obj* o : words) Tcl_DecrRefCount(o);
    int n = 0;
    Tcl_Obj** children = nullptr;
    if (code == TCL_OK &&
        Tcl_ListObjGetElements(interp, Tcl_GetObjResult(interp), &n, &children) == TCL_OK) {
      for (int i = 0; i < n; ++i) todo.push_back(objText(children[i]));
    }
  }
  Tcl_ResetResult(interp);
  impl_->keyWindows[1] = std::move(impl_->keyWindows[0]);
  impl_->keyWindows[0] = std::move(windows);
}

bool TclBridge::windowGone() {
  bool gone = false;
  runOnTk([&] { gone = Tk_GetNumMainWindows() == 0; });
  return gone;
}

size_t TclBridge::waiting() const {
  std::lock_guard lock(impl_->mu);
  return impl_->queue.size();
}

size_t TclBridge::maxWaiting() const {
  std::lock_guard lock(impl_->mu);
  return impl_->highWater;
}

std::string q(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out.push_back('"');
  for (size_t i = 0; i < text.size();) {
    size_t len = 1;
    bool valid = true;
    const char32_t c = base::decodeUtf8(text, i, len, &valid);
    if (!valid) {
      // Tcl would take a stray byte as a Latin-1 letter, and C0 80 as its own form of NUL.
      out += "\uFFFD";
    } else if (len > 1) {
      out.append(text.substr(i, len));
    } else {
      switch (c) {
        case '\\':
        case '"':
        case '$':
        case '[':
        case ']':
        case '{':
        case '}':
          out.push_back('\\');
          out.push_back(static_cast<char>(c));
          break;
        case '\n':
          out += "\\n";
          break;
        case '\r':
          out += "\\r";
          break;
        case '\t':
          out.push_back('\t');
          break;
        default:
          if (c < 0x20 || c == 0x7F) {
            // A raw NUL would stand in Tcl's strings where Tk reads C strings, and cut them.
            static constexpr char kHex[] = "0123456789ABCDEF";
            out += "\\u00";
            out.push_back(kHex[c >> 4]);
            out.push_back(kHex[c & 0xF]);
          } else {
            out.push_back(static_cast<char>(c));
          }
      }
    }
    i += len;
  }
  out.push_back('"');
  return out;
}

}  // namespace varno::panel
