// The Tcl bridge under a real Tk: threads, the request queue, nested and modal event loops,
// command argument conversion, photo upload and quoting.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "base/text.h"
#include "support.h"
#include "tk_support.h"

namespace varno::testing {
namespace {

using namespace std::chrono_literals;
using panel::q;
using namespace std::string_literals;

class BridgeTest : public TkTest {
 protected:
  panel::TclBridge& ir() { return *p().ir; }
};

// Checks the state a started bridge leaves behind. Arithmetic works, the system encoding is utf-8,
// and the theme, window title, minimum size, fonts, styles and Escape binding all match. The exact
// set of ::varno:: commands matches too, and the test body is not on the Tk thread.
TEST_F(BridgeTest, InterpreterIsReadyWithUtf8AndTheStartupScript) {
  EXPECT_EQ(eval("expr {6 * 7}"), "42");
  EXPECT_EQ(eval("encoding system"), "utf-8");
  EXPECT_EQ(eval("ttk::style theme use"), "clam");
  EXPECT_EQ(eval("wm title ."), "Varno");
  EXPECT_EQ(eval("wm minsize ."), "380 420");
  EXPECT_EQ(eval("font configure TitleFont -size"), "15");
  EXPECT_EQ(eval("font configure TitleFont -weight"), "bold");
  EXPECT_EQ(eval("font configure MonoFont -size"), "11");
  EXPECT_EQ(eval("ttk::style configure Section.TLabelframe -padding"), "10 6 10 8");
  EXPECT_EQ(eval("ttk::style configure FailSmall.TLabel -font"), "SmallFont");
  EXPECT_EQ(eval("bind . <Escape>"), "destroy .");
  // lsort makes the comparison independent of registration order, so adding or removing any
  // ::varno command changes this string.
  EXPECT_EQ(eval("lsort [info commands ::varno::*]"),
            "::varno::action ::varno::apply ::varno::consent ::varno::copy ::varno::diagnostics "
            "::varno::join ::varno::open ::varno::resized ::varno::rotate ::varno::view");
  EXPECT_FALSE(ir().onTkThread());
}

// evalScript gives an empty (false) error on success. On failure the error's message is the Tcl
// result text as it stands, including Tcl's own quoting for an unknown command.
TEST_F(BridgeTest, EmptyScriptSucceedsAndFailureCarriesTclMessage) {
  EXPECT_FALSE(ir().evalScript(""));
  auto err = ir().evalScript("error {went wrong}");
  ASSERT_TRUE(err);
  EXPECT_EQ(err->message, "went wrong");
  err = ir().evalScript("no_such_command_here");
  ASSERT_TRUE(err);
  EXPECT_EQ(err->message, "invalid command name \"no_such_command_here\"");
}

// 24 threads each send 60 scripts. Each script appends its own k to ::seq(t) and returns t*1000+k,
// so thread 5 at step 12 expects "5012". Steps with k % 7 == 3 (3, 10, 17, …) raise an error named
// after the id instead, so errors must also come back to the thread that sent them.
TEST_F(BridgeTest, ManyThreadsKeepTheirOwnOrderAndGetTheirOwnResults) {
  // Clears any ::seq already in the interpreter so each thread's list starts empty.
  eval("array unset ::seq");
  constexpr int kThreads = 24;
  constexpr int kEach = 60;
  // A mismatched or misrouted result adds one here, and the total is checked after the join.
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int k = 0; k < kEach; ++k) {
        const std::string id = std::to_string(t) + "-" + std::to_string(k);
        // The lappend runs before the error, so failing steps still append k and each list stays
        // complete.
        if (k % 7 == 3) {
          auto r = ir().evalResult("lappend ::seq(" + std::to_string(t) + ") " + std::to_string(k) +
                                   "; error fail-" + id);
          // Both a success and an error text meant for a different id count as wrong.
          if (r || r.error().message != "fail-" + id) ++wrong;
          continue;
        }
        auto r = ir().evalResult("lappend ::seq(" + std::to_string(t) + ") " + std::to_string(k) +
                                 "; expr {" + std::to_string(t) + " * 1000 + " + std::to_string(k) +
                                 "}");
        if (!r || *r != std::to_string(t * 1000 + k)) ++wrong;
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(wrong.load(), 0);
  std::string want;
  // Builds "0 1 2 … 59", the list each thread must show if its requests ran in the order it sent
  // them.
  for (int k = 0; k < kEach; ++k) want += (k ? " " : "") + std::to_string(k);
  for (int t = 0; t < kThreads; ++t) {
    EXPECT_EQ(eval("set ::seq(" + std::to_string(t) + ")"), want) << "thread " << t;
  }
  // The recorded queue peak stayed within 50, and nothing is left waiting once every thread has
  // joined.
  EXPECT_LE(ir().maxWaiting(), 50u);
  EXPECT_EQ(ir().waiting(), 0u);
}

// Holds the Tk thread inside a handler while 80 callers send scripts. Exactly 50 wait in the queue
// and the other 30 are held back before queuing. After release, all 80 appends land.
TEST_F(BridgeTest, AtMostFiftyRequestsWaitWhileTheTkThreadIsBusy) {
  eval("set ::room {}");
  std::atomic<bool> busy{false};
  std::atomic<bool> release{false};
  // Holds the Tk thread until the test has looked at the queue, however slow the machine.
  ASSERT_FALSE(ir().addCommand("test::busy", std::function<void()>([&] {
                                 busy = true;
                                 // The 60 s cap keeps the Tk thread from being held forever if the
                                 // test stops before setting release.
                                 waitFor([&] { return release.load(); }, 60s);
                               })));
  // Runs on its own thread because evalScript does not return until the handler does, and the
  // handler waits for release.
  std::thread blocker([&] { (void)ir().evalScript("test::busy"); });
  std::vector<std::thread> callers;
  // Runs on every exit, including a failed ASSERT. It frees the Tk thread and joins every thread,
  // since destroying a joinable std::thread calls std::terminate.
  AtScopeEnd joinAll([&] {
    release = true;
    if (blocker.joinable()) blocker.join();
    for (auto& c : callers) {
      if (c.joinable()) c.join();
    }
  });
  // Callers start only once the Tk thread is inside the handler, so none of their scripts can run
  // before the queue is measured.
  ASSERT_TRUE(waitFor([&] { return busy.load(); }));

  constexpr int kCallers = 80;
  for (int i = 0; i < kCallers; ++i) {
    callers.emplace_back([&, i] { (void)ir().evalScript("lappend ::room " + std::to_string(i)); });
  }
  EXPECT_TRUE(waitFor([&] { return ir().waiting() >= 50; }));
  // Gives the 30 extra callers time to enter the queue if the cap did not hold; the count must
  // still be exactly 50.
  std::this_thread::sleep_for(200ms);
  // The other 30 block before queuing anything.
  EXPECT_EQ(ir().waiting(), 50u);
  EXPECT_EQ(ir().maxWaiting(), 50u);

  release = true;
  blocker.join();
  for (auto& c : callers) c.join();
  // All 80 appends ran; their order among callers is not checked.
  EXPECT_EQ(eval("llength $::room"), std::to_string(kCallers));
  EXPECT_EQ(ir().waiting(), 0u);
  EXPECT_EQ(ir().maxWaiting(), 50u);
}

// The handler runs on the Tk thread, and scripts it evaluates from there run at once. The nested
// set and append happen before the outer script's "append -3", giving "a b-2-3".
TEST_F(BridgeTest, EvaluationsInsideACommandHandlerRunAtOnceInOrder) {
  std::vector<std::string> seen;
  ASSERT_FALSE(ir().addCommand("test::nested", std::function<void(std::string)>([&](std::string v) {
                                 seen.push_back(ir().onTkThread() ? "tk" : "other");
                                 // q(v) makes "a b" one word for set, so ::nested holds the space.
                                 auto a = ir().evalResult("set ::nested " + q(v));
                                 seen.push_back(a ? *a : "error");
                                 EXPECT_FALSE(ir().evalScript("append ::nested -2"));
                                 auto b = ir().evalResult("set ::nested");
                                 seen.push_back(b ? *b : "error");
                               })));
  EXPECT_EQ(eval("test::nested {a b}; append ::nested -3"), "a b-2-3");
  EXPECT_EQ(seen, (std::vector<std::string>{"tk", "a b", "a b-2"}));
}

// While a queued script waits in tk_messageBox on the Tk thread, other queued scripts are still
// served by the box's own event loop.
TEST_F(BridgeTest, QueuedScriptRunsUnderAModalMessageBox) {
  std::atomic<bool> closed{false};
  std::thread boxer([&] {
    (void)ir().evalScript("set ::box [tk_messageBox -message {Under the box} -type ok]");
    closed = true;
  });
  // Presses OK repeatedly until the boxer returns, covering a failed ASSERT before the box was
  // dismissed. catch keeps a missing box from raising an error.
  AtScopeEnd closeAndJoin([&] {
    waitFor([&] {
      (void)tryEval("catch {.__tk__messagebox.ok invoke}");
      return closed.load();
    });
    if (boxer.joinable()) boxer.join();
  });
  // Each probe is itself queued; it can only answer 1 while the box's own loop runs it.
  ASSERT_TRUE(waitFor([&] { return eval("winfo exists .__tk__messagebox") == "1"; }));
  // Runs while the box is still up, as closed being false right after confirms.
  EXPECT_EQ(eval("set ::underBox yes"), "yes");
  EXPECT_FALSE(closed.load());
  // Pressing OK makes tk_messageBox return "ok", which the boxer's script stores in ::box.
  eval(".__tk__messagebox.ok invoke");
  boxer.join();
  EXPECT_EQ(eval("set ::box"), "ok");
  EXPECT_EQ(eval("winfo exists .__tk__messagebox"), "0");
}

// Unlike the message box, a script calling update in a loop for 600 ms does not run scripts queued
// meanwhile. The queued eval runs only after the whole looping script ends, when ::updating is
// back to 0.
TEST_F(BridgeTest, QueuedScriptWaitsWhileTheTkThreadRunsUpdate) {
  std::atomic<bool> looping{false};
  // Signals that the looper is past "set ::updating 1", so the eval below is queued during the
  // loop.
  ASSERT_FALSE(ir().addCommand("test::looping", std::function<void()>([&] { looping = true; })));
  eval("set ::updating 0");
  std::thread looper([&] {
    (void)ir().evalScript(
        "set ::updating 1; test::looping\n"
        "set t [clock milliseconds]\n"
        "while {[clock milliseconds] - $t < 600} { update; update idletasks; after 5 }\n"
        "set ::updating 0");
  });
  // Joins the looper if a failed ASSERT leaves the test early.
  AtScopeEnd join([&] {
    if (looper.joinable()) looper.join();
  });
  ASSERT_TRUE(waitFor([&] { return looping.load(); }));
  // Queued while the loop calls update: it must see the loop finished.
  EXPECT_EQ(eval("set ::updating"), "0");
  looper.join();
}

// Each word of the call maps by position to a handler parameter. Strings pass unchanged, and
// int64_t follows Tcl's integer rules. Missing words give "" and 0, and extra words are ignored. A
// word that is not an integer fails the call with Tcl's message and the handler does not run.
TEST_F(BridgeTest, CommandWordsConvertToTheHandlerParameters) {
  struct Got {
    std::string a;
    int64_t n = -1;
    std::string b;
  };
  std::vector<Got> got;
  ASSERT_FALSE(ir().addCommand("test::conv", std::function<void(std::string, int64_t, std::string)>(
                                                 [&](std::string a, int64_t n, std::string b) {
                                                   got.push_back({a, n, b});
                                                 })));
  struct Case {
    std::string call;
    std::string a;
    int64_t n;
    std::string b;
  };
  // Integer forms: "0x10" gives 16, "0o17" gives 15 and "0b101" gives 5. "{ 12 }" is the word " 12
  // " and still reads as 12, and both int64 limits pass. "test::conv a -7" leaves b empty, and a
  // bare "test::conv" gives "", 0, "".
  const Case cases[] = {
      {"test::conv hello 42 x", "hello", 42, "x"},
      {"test::conv {a b} 0x10 {}", "a b", 16, ""},
      {"test::conv {$[x] \"q\" [y]} 0o17 z", "$[x] \"q\" [y]", 15, "z"},
      {"test::conv \"Gr\\u00f6\\u00dfe \\u00b7\" 0b101 y", "Größe ·", 5, "y"},
      {"test::conv a { 12 } b", "a", 12, "b"},
      {"test::conv a -9223372036854775808 b", "a", INT64_MIN, "b"},
      {"test::conv a 9223372036854775807 b", "a", INT64_MAX, "b"},
      {"test::conv a -7", "a", -7, ""},
      {"test::conv", "", 0, ""},
      {"test::conv a 1 b extra words", "a", 1, "b"},
  };
  for (const Case& c : cases) {
    got.clear();
    // The handler returns void, so the command's Tcl result is empty.
    EXPECT_EQ(eval(c.call), "") << c.call;
    ASSERT_EQ(got.size(), 1u) << c.call;
    EXPECT_EQ(got[0].a, c.a) << c.call;
    EXPECT_EQ(got[0].n, c.n) << c.call;
    EXPECT_EQ(got[0].b, c.b) << c.call;
  }

  // A word that is not a number, a fraction and an empty word each fail the int64_t parameter.
  const std::pair<std::string, std::string> failures[] = {
      {"test::conv a abc b", "expected integer but got \"abc\""},
      {"test::conv a 1.5 b", "expected integer but got \"1.5\""},
      {"test::conv a {} b", "expected integer but got \"\""},
  };
  for (const auto& [call, msg] : failures) {
    got.clear();
    auto r = tryEval(call);
    ASSERT_FALSE(r) << call;
    EXPECT_EQ(r.error().message, msg) << call;
    EXPECT_TRUE(got.empty()) << "handler ran for " << call;
  }
}

// A std::vector<std::string> parameter splits its word as a Tcl list. No word or an empty word
// gives no elements, and whitespace including newlines separates elements. A malformed list fails
// with Tcl's message before the handler runs.
TEST_F(BridgeTest, AListParameterTakesTheElementsOfATclList) {
  std::vector<std::vector<std::string>> got;
  ASSERT_FALSE(ir().addCommand("test::list", std::function<void(std::vector<std::string>)>(
                                                 [&](std::vector<std::string> elements) {
                                                   got.push_back(std::move(elements));
                                                 })));
  struct Case {
    std::string call;
    std::vector<std::string> elements;
  };
  const Case cases[] = {
      {"test::list", {}},
      {"test::list {}", {}},
      {"test::list \"a=1\nb=2\n\"", {"a=1", "b=2"}},
      {"test::list [list {a b} \"x\ny\" {} {$[q]} \\{ \"Gr\u00f6\u00dfe\"]",
       {"a b", "x\ny", "", "$[q]", "{", "Größe"}},
  };
  for (const Case& c : cases) {
    got.clear();
    EXPECT_EQ(eval(c.call), "") << c.call;
    ASSERT_EQ(got.size(), 1u) << c.call;
    EXPECT_EQ(got[0], c.elements) << c.call;
  }

  got.clear();
  auto r = tryEval("test::list \"a \\{b\"");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "unmatched open brace in list");
  EXPECT_TRUE(got.empty());
}

// The second registration returns an error naming the command and leaves the first handler bound.
TEST_F(BridgeTest, ANameRegisteredTwiceKeepsTheFirstHandler) {
  std::string which;
  ASSERT_FALSE(ir().addCommand("test::twice", std::function<void()>([&] { which = "first"; })));
  auto err = ir().addCommand("test::twice", std::function<void()>([&] { which = "second"; }));
  ASSERT_TRUE(err);
  EXPECT_EQ(err->message, "panel: command test::twice is already registered");
  eval("test::twice");
  EXPECT_EQ(which, "first");
}

TEST_F(BridgeTest, PutPhotoCreatesAndRefillsImages) {
  // Two pixels of 4 RGBA bytes each: opaque red, then a pixel with alpha 0.
  icons::Image img{2, 1, {255, 0, 0, 255, 0, 0, 255, 0}};
  ASSERT_FALSE(ir().putPhoto("test_photo", img));
  EXPECT_EQ(eval("image type test_photo"), "photo");
  EXPECT_EQ(eval("image width test_photo"), "2");
  EXPECT_EQ(eval("image height test_photo"), "1");
  EXPECT_EQ(eval("test_photo get 0 0"), "255 0 0");
  // Alpha 255 reads as opaque (transparency 0) and alpha 0 as transparent (1).
  EXPECT_EQ(eval("test_photo transparency get 0 0"), "0");
  EXPECT_EQ(eval("test_photo transparency get 1 0"), "1");

  // An existing image is filled in place (composite "set": alpha is taken, not blended).
  icons::Image green{1, 1, {0, 255, 0, 128}};
  ASSERT_FALSE(ir().putPhoto("test_photo", green));
  EXPECT_EQ(eval("test_photo get 0 0"), "0 255 0");

  // A block with fewer bytes than its size would read past the pixels: refused.
  icons::Image shortImg{4, 4, std::vector<uint8_t>(10, 0)};
  auto err = ir().putPhoto("test_photo_short", shortImg);
  ASSERT_TRUE(err);
  // -1 means no image by that name was created.
  EXPECT_EQ(eval("lsearch -exact [image names] test_photo_short"), "-1");
}

// q(s) must make one Tcl word that evaluates back to s byte for byte. The word is used in a direct
// command, inside catch's braces, in a button -command run later, and in a proc body nested two
// brace levels deep. Any substitution that escaped the quoting would change the result or set
// ::pwned.
TEST_F(BridgeTest, QuotedWordsComeBackUnchangedEverywhere) {
  const std::string hostile[] = {
      "",
      "back\\slash",
      "say \"hi\"",
      "$HOME ${x} $::tcl_version",
      "[set ::pwned 1]",
      "[exec touch /tmp/varno-pwned]",
      "{balanced}",
      "{unbalanced",
      "unbalanced}",
      "} followed by words",
      "}]\" ; set ::pwned 1 ;# \"",
      "line one\nline two\n",
      "\\",
      "\\}",
      "trailing backslash\\",
      "\\n is not a newline",
      "a\\\nb",
      "tab\there;#",
      "Größe · ☃",
  };
  for (const std::string& s : hostile) {
    // Resetting both before each string keeps a leftover value from passing the checks.
    eval("set ::pwned 0; set ::got {}");
    EXPECT_EQ(eval("set ::got " + q(s)), s);
    EXPECT_EQ(eval("catch {set ::got " + q(s) + "}; set ::got"), s);
    // The word sits inside a braced script, so q's output must also keep braces balanced there.
    eval("ttk::button .qb -command {set ::got " + q(s) + "}");
    EXPECT_EQ(eval(".qb invoke; set ::got"), s);
    eval("destroy .qb");
    eval("proc ::qp {} {if {1} {return " + q(s) + "}}");
    EXPECT_EQ(eval("::qp"), s);
    EXPECT_EQ(eval("set ::pwned"), "0") << s;
  }
}

// Bytes that would cut a script or a Tk string, or that Tcl would read as other characters,
// reach Tcl as the characters they are: a control character as itself, a byte that is no UTF-8
// as U+FFFD. What Tcl hands back to a command is the same UTF-8 again, a NUL as one byte.
TEST_F(BridgeTest, ControlAndInvalidBytesReachTclAsTheirCharactersAndComeBack) {
  // Each case holds the bytes sent and the UTF-8 of the characters Tcl should hold. Each byte of
  // an invalid sequence becomes one U+FFFD, so the two bytes C0 80 become two.
  struct Case {
    std::string name;
    std::string text;
    std::string want;  // the characters Tcl holds, as UTF-8
  };
  // The s suffix builds std::string from the full literal, so the text keeps the embedded NUL
  // instead of ending at it.
  const Case cases[] = {
      {"NUL", "rotate: bad\0byte\nrotate: unreachable"s, "rotate: bad\0byte\nrotate: unreachable"s},
      {"NUL before hex digits", "\0"s + "0041\x01" + "ff", "\0"s + "0041\x01" + "ff"},
      {"control bytes", "\r\x1b[31mred\x1b[0m\x7f\x07\x1f\t\r\n",
       "\r\x1b[31mred\x1b[0m\x7f\x07\x1f\t\r\n"},
      {"Tcl's own NUL is no UTF-8",
       "a\xC0\x80"
       "b",
       "a\uFFFD\uFFFD"
       "b"},
      {"stray bytes", "\xff\xfe latin \xe9t\xe9", "\uFFFD\uFFFD latin \uFFFDt\uFFFD"},
      {"surrogate half", "\xED\xA0\x80", "\uFFFD\uFFFD\uFFFD"},
      {"cut short at the end", "x\xE2\x82", "x\uFFFD\uFFFD"},
      {"characters stay", "Gr\u00f6\u00dfe \u2603 \u2400 \u0085",
       "Gr\u00f6\u00dfe \u2603 \u2400 \u0085"},
  };
  std::string got;
  ASSERT_FALSE(ir().addCommand(
      "test::text", std::function<void(std::string)>([&](std::string v) { got = std::move(v); })));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string codes;
    for (size_t i = 0, len; i < c.want.size(); i += len) {
      codes += (codes.empty() ? "" : " ") + std::to_string(base::decodeUtf8(c.want, i, len));
    }
    // Counted by Tcl itself, character by character, in the places a script holds a word.
    const std::string count =
        "set cs {}; foreach ch [split $::got {}] {scan $ch %c n; lappend cs $n}; set cs";
    // Cleared before each placement so a step that stores nothing shows as a mismatch.
    eval("set ::got {}");
    eval("set ::got " + q(c.text));
    EXPECT_EQ(eval(count), codes);
    eval("set ::got {}");
    eval("catch {set ::got " + q(c.text) + "}");
    EXPECT_EQ(eval(count), codes);
    // Routes the text through a ttk::label's -text and back via cget, so Tk holds the string, not
    // just a Tcl variable.
    eval("ttk::label .ql -text " + q(c.text) + "\nset ::got [.ql cget -text]\ndestroy .ql");
    EXPECT_EQ(eval(count), codes);
    // The handler receives UTF-8 again; for the NUL cases want keeps the NUL as one byte.
    eval("test::text " + q(c.text));
    EXPECT_EQ(got, c.want);
    EXPECT_EQ(eval("set ::got"), c.want);
  }
}

// Tk hands every key of the application to the focus, but drops one whose window is gone.
// Only windows that keysOutlive named before they went pass their keys on.
TEST_F(BridgeTest, AKeyOfAWindowThatWentReachesTheFocusOnlyWhenKeysOutliveNamedIt) {
  struct Case {
    std::string name;
    bool destroyed, named;
    std::string want;  // what the focused entry got
  };
  // "destroyed, named" names the button itself, and "destroyed, its parent named" names .root.f;
  // both let the key reach the entry.
  const Case cases[] = {
      {"the window stands", false, false, "a"},
      {"destroyed", true, false, ""},
      {"destroyed, named", true, true, "a"},
      {"destroyed, its parent named", true, true, "a"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Rebuilds the windows for each case and updates so they are mapped before focus is forced
    // onto the entry.
    eval(
        "catch {destroy .root}\nset ::typed {}\nttk::frame .root\npack .root\n"
        "ttk::entry .root.e -textvariable ::typed\nttk::frame .root.f\nttk::button .root.f.b\n"
        "pack .root.e .root.f .root.f.b\nupdate\nfocus -force .root.e\nupdate");
    // Queued for the button, then the button goes before the key is handled.
    ir().runOnTk([&] {
      // -when tail puts the key at the end of Tk's event queue. The keysOutlive call and destroy
      // in this same Tk-thread turn therefore happen before the key is handled.
      eval("event generate .root.f.b <KeyPress-a> -when tail");
      // The case name picks the button or its parent, and the call comes before the destroy.
      if (c.named) ir().keysOutlive(c.name == "destroyed, named" ? ".root.f.b" : ".root.f");
      if (c.destroyed) eval("destroy .root.f");
    });
    // Lets Tk handle the queued key; ::typed then holds "a" only where it reached the entry.
    eval("update");
    EXPECT_EQ(eval("set ::typed"), c.want);
  }
}

// Standard error a socket that keeps each write a message of its own, while the object lives.
class StderrWrites {
 public:
  // SOCK_SEQPACKET keeps message boundaries, so each write to fd 2 arrives as one recv. The read
  // end stays here, fd 2 becomes the write end, and the original fd 2 is saved.
  StderrWrites() {
    int fds[2];
    if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, fds) != 0) {
      ADD_FAILURE() << "no socket pair";
      return;
    }
    reader_ = fds[0];
    saved_ = dup(STDERR_FILENO);
    dup2(fds[1], STDERR_FILENO);
    // After dup2 the write end also lives as fd 2, so this copy is closed.
    close(fds[1]);
  }
  // Restores the original stderr before closing the reader. If the constructor failed, both fds
  // are -1 and nothing is touched.
  ~StderrWrites() {
    if (saved_ >= 0) {
      dup2(saved_, STDERR_FILENO);
      close(saved_);
    }
    if (reader_ >= 0) close(reader_);
  }
  StderrWrites(const StderrWrites&) = delete;
  StderrWrites& operator=(const StderrWrites&) = delete;

  // The bytes of the next write, once it has come; "(none)" when none comes for a long while.
  std::string next() {
    pollfd p{reader_, POLLIN, 0};
    // Waits up to 20 s for one message. A message longer than the 64 KiB buffer would come back
    // truncated.
    if (reader_ < 0 || poll(&p, 1, 20'000) <= 0) return "(none)";
    char buf[65536];
    const ssize_t n = recv(reader_, buf, sizeof buf, 0);
    return n < 0 ? "(none)" : std::string(buf, static_cast<size_t>(n));
  }

 private:
  // Stays -1 when the socket pair failed, and next then returns "(none)".
  int reader_ = -1;
  int saved_ = -1;
};

// Tcl hands a line of "puts stderr" to the channel in pieces (the text, then the line end); it
// reaches standard error in one write all the same, so that a reader that stalled costs a line
// one wait and lines of several threads do not mix. A text without a line end goes out once the
// window is idle.
TEST_F(BridgeTest, EachLineOfTclsStandardErrorGoesOutInOneWrite) {
  struct Case {
    const char* script;
    std::vector<std::string> writes;
  };
  // Writes are compared in order. The background error arrives as one "varno-panel: " line even
  // though its text holds a newline.
  for (const Case& c : {
           Case{"puts stderr {one line}", {"one line\n"}},
           Case{"after 0 {error \"in the\nbackground\"}\nupdate",
                {"varno-panel: in the\nbackground\n"}},
           Case{"puts stderr first\nputs stderr second", {"first\n", "second\n"}},
           Case{"puts -nonewline stderr {no line end}", {"no line end"}},
       }) {
    SCOPED_TRACE(c.script);
    // Built per case, so each case reads only its own writes and stderr is restored between cases.
    StderrWrites err;
    eval(c.script);
    // A line split into two writes would fail the first comparison here.
    for (const std::string& want : c.writes) EXPECT_EQ(err.next(), want);
  }
}

// Without DISPLAY, creating the bridge must end the process with status 2 and print the matching
// message. The threadsafe death-test style re-runs the binary for the child, since other threads
// may exist.
TEST(BridgeInit, NoDisplayEndsTheProcessWithStatusTwo) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        unsetenv("DISPLAY");
        (void)panel::TclBridge::create();
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(2), "varno-panel: cannot initialise Tk: .*display");
}

}  // namespace
}  // namespace varno::testing
