// Tcl procedures that keep every view inside the window and the window on the screen: texts
// of any length, the window's sizing, and a form that scrolls.
#include <string_view>

#include "panel/panel.h"

namespace varno::panel {

// Tcl procedures that fit labels to the room their place in the window gives them, size the window
// for each view and let a long form scroll. varnoCut, varnoLine and varnoWrap record a label in
// ::varno_fit and fit it at once. Any <Configure> of the window schedules varnoSettle, which
// refits the form's canvas and every recorded label until nothing changes, at most ten rounds.
// varnoNewView clears those records and any pending settle, since a new view reuses the old widget
// paths. varnoSize sizes a view shown first; varnoGrow only ever enlarges the window;
// varnoScrollForm moves a form's groups into a canvas and keeps the rows after them at the bottom.
const std::string_view layoutScript = R"TCL(
# A fit label never asks for more width than its place in the window gives it, so no text can
# widen the window or push the rest of a view out of sight. A cut label shows each line of its
# text cut with an ellipsis where it is too long; a line label (the status bar) shows only the
# first line so; a wrapping label wraps its text, at `most` pixels or less when that is given.
# Until its view is laid out, the screen's width is a label's room.
proc varnoCut {w text {tail ""}} {
  set ::varno_fit($w) [list cut $text {} $tail]
  varnoRefit $w
}
proc varnoLine {w text {keep ""}} {
  set first [lindex [split $text \n] 0]
  # `keep` is what the message ends with (a value to copy by hand): where the line does not
  # fit, the words before it give way first.
  set tail [lindex [split $keep \n] 0]
  if {![varnoEndsWith $first $tail]} {set tail ""}
  # Lines left out are marked, so a value cut to its first line does not look complete.
  if {[string trim [string range $text [string length $first] end]] ne ""} {
    append first …
    if {$tail ne ""} {append tail …}
  }
  varnoCut $w $first $tail
}
proc varnoWrap {w {most 0}} {
  set ::varno_fit($w) [list wrap $most]
  varnoRefit $w
}
# The width of w's grid cell less its padding.
proc varnoCell {w} {
  set i [grid info $w]
  set c [dict get $i -column]
  set r [dict get $i -row]
  set last [expr {$c + [dict get $i -columnspan] - 1}]
  set width [lindex [grid bbox [dict get $i -in] $c $r $last $r] 2]
  set pad [dict get $i -padx]
  return [expr {$width - [lindex $pad 0] - [lindex $pad end] - 2 * [dict get $i -ipadx]}]
}
# The width inside a ttk frame's border and padding, its own or its style's (a section box).
proc varnoInner {m} {
  set style [$m cget -style]
  if {$style eq ""} {set style [winfo class $m]}
  set p [$m cget -padding]
  if {$p eq ""} {set p [ttk::style lookup $style -padding {} 0]}
  set b [$m cget -borderwidth]
  if {$b eq ""} {set b [ttk::style lookup $style -borderwidth {} 0]}
  set right [expr {[llength $p] > 2 ? [lindex $p 2] : [lindex $p 0]}]
  return [expr {[winfo width $m] - [lindex $p 0] - $right - 2 * $b}]
}
# The width w may take, or -1 while its master is not laid out. A label packed into a row
# gets what the row's own place gives, less its neighbours.
proc varnoRoom {w} {
  switch [winfo manager $w] {
    grid {
      if {[winfo width [dict get [grid info $w] -in]] <= 1} {return -1}
      return [varnoCell $w]
    }
    pack {
      set i [pack info $w]
      set m [dict get $i -in]
      if {[winfo width $m] <= 1} {return -1}
      if {[dict get $i -side] in {top bottom}} {
        set pad [dict get $i -padx]
        return [expr {[varnoInner $m] - [lindex $pad 0] - [lindex $pad end]}]
      }
      set have [expr {[winfo manager $m] eq "grid" ? [varnoCell $m] : [winfo width $m]}]
      return [expr {$have - [winfo reqwidth $m] + [winfo reqwidth $w]}]
    }
  }
  return -1
}
proc varnoFont {w} {
  set f [$w cget -font]
  if {$f eq ""} {
    set style [$w cget -style]
    set f [ttk::style lookup [expr {$style eq "" ? "TLabel" : $style}] -font]
  }
  return [expr {$f eq "" ? "TkDefaultFont" : $f}]
}
# What a label of w's style adds around its text, measured once per style.
proc varnoPad {w} {
  set style [$w cget -style]
  if {![info exists ::varno_pad($style)]} {
    ttk::label .varnoPad -style $style -text x
    set ::varno_pad($style) [expr {[winfo reqwidth .varnoPad] - [font measure [varnoFont .varnoPad] x]}]
    destroy .varnoPad
  }
  return $::varno_pad($style)
}
# Fits one label to its room, or with `natural` as if its view were not laid out yet; 1 when
# that changed it.
proc varnoRefit {w {natural 0}} {
  if {![winfo exists $w]} {
    unset ::varno_fit($w)
    return 0
  }
  lassign $::varno_fit($w) how arg fitted tail
  set room [expr {$natural ? -1 : [varnoRoom $w]}]
  if {$room < 0 || $room > [winfo screenwidth $w]} {set room [winfo screenwidth $w]}
  # The room for the text itself.
  set room [expr {max(1, $room - [varnoPad $w])}]
  if {$how eq "wrap"} {
    if {$arg > 0 && $arg < $room} {set room $arg}
    if {[$w cget -wraplength] eq $room} {return 0}
    $w configure -wraplength $room
    return 1
  }
  # Cutting measures the text: a label already cut for this room keeps its text.
  if {$fitted eq $room} {return 0}
  lset ::varno_fit($w) 2 $room
  set font [varnoFont $w]
  # No screen shows more lines than it has pixels down, nor more characters on a line than
  # it has pixels across: the rest of a longer text is never measured.
  set lines {}
  foreach line [lrange [split $arg \n] 0 [winfo screenheight $w]] {
    lappend lines [varnoCutLine $font $line $room [winfo screenwidth $w] $tail]
  }
  set text [join $lines \n]
  if {[$w cget -text] eq $text} {return 0}
  $w configure -text $text
  return 1
}
# The line as it stands when it fits `room` pixels in `font`, else its longest start that
# fits with an ellipsis after it; when the line ends with `tail` and the tail fits, the start
# before the tail is cut instead. Only the first `most` characters are looked at; a line
# longer than that counts as cut.
proc varnoCutLine {font line room most {tail ""}} {
  set long [expr {[string length $line] > $most}]
  if {!$long && [font measure $font $line] <= $room} {return $line}
  if {[string length $tail] < $most && [varnoEndsWith $line $tail]} {
    set head [string range $line 0 end-[string length $tail]]
    set gap [expr {[string index $head end] eq " " ? " " : ""}]
    set left [expr {$room - [font measure $font $gap$tail]}]
    if {$left >= [font measure $font …]} {
      set cut [varnoCutLine $font $head $left $most]
      if {$cut eq $head} {return $line}
      return $cut$gap$tail
    }
  }
  if {$long} {set line [string range $line 0 [expr {$most - 1}]]}
  set fits 0
  set over [expr {[string length $line] + $long}]
  while {$over - $fits > 1} {
    set n [expr {($fits + $over) / 2}]
    if {[font measure $font "[string range $line 0 $n-1]…"] <= $room} {
      set fits $n
    } else {
      set over $n
    }
  }
  # A character above U+FFFF is two halves here: never keep the first without the second.
  if {$fits > 0} {
    scan [string index $line $fits-1] %c c
    if {$c >= 0xD800 && $c <= 0xDBFF} {incr fits -1}
  }
  return "[string trimright [string range $line 0 $fits-1]]…"
}
# Whether `text` ends with `tail`, a non-empty text taken as it stands (no pattern).
proc varnoEndsWith {text tail} {
  set n [string length $tail]
  return [expr {$n > 0 && [string range $text end-[expr {$n - 1}] end] eq $tail}]
}
# A new view starts from nothing of the view before: its widgets reuse the old paths, and an
# old fit record or a pending settle would put the old view's texts into them.
proc varnoNewView {} {
  array unset ::varno_fit
  after cancel varnoSettle
  wm minsize . {*}$::varno_least
}
# The window's least size, unless the view on screen needs more (varnoLeastWidth).
set ::varno_least [wm minsize .]
# A view whose row of buttons (packed side by side in a row of .root) is wider than the
# window's least width raises that width while it is shown, so the row never clips or drops a
# button.
proc varnoLeastWidth {row} {
  set need 0
  foreach w [pack slaves $row] {
    set pad [dict get [pack info $w] -padx]
    incr need [expr {[winfo reqwidth $w] + [lindex $pad 0] + [lindex $pad end]}]
  }
  set pad [dict get [pack info $row] -padx]
  incr need [expr {[lindex $pad 0] + [lindex $pad end] + [winfo width .root] - [varnoInner .root]}]
  lassign $::varno_least width height
  if {$need > $width} {wm minsize . $need $height}
}
# A grid of buttons filled row by row in `most` columns of one uniform group (bound to its
# <Configure>): where its width cannot give each column its widest button, it takes fewer
# columns and more rows, and its columns again when the width comes back.
proc varnoFlow {w most} {
  set cells {}
  set widest 0
  foreach b [grid slaves $w] {
    set i [grid info $b]
    lappend cells [list [dict get $i -row] [dict get $i -column] $b]
    set widest [expr {max($widest, [winfo reqwidth $b])}]
  }
  if {![llength $cells]} return
  set cells [lsort -integer -index 0 [lsort -integer -index 1 $cells]]
  set gap 6
  set cols [expr {max(1, min($most, ([winfo width $w] + $gap) / ($widest + $gap)))}]
  set have [expr {[tcl::mathfunc::max {*}[lmap c $cells {lindex $c 1}]] + 1}]
  if {$cols == $have} return
  set rows [expr {([llength $cells] + $cols - 1) / $cols}]
  set n 0
  foreach c $cells {
    set r [expr {$n / $cols}]
    set col [expr {$n % $cols}]
    grid [lindex $c 2] -row $r -column $col -padx [expr {$col < $cols - 1 ? "0 $gap" : 0}] \
        -pady [expr {$r < $rows - 1 ? "0 $gap" : 0}]
    incr n
  }
  set group [grid columnconfigure $w 0 -uniform]
  for {set col 0} {$col < $most} {incr col} {
    if {$col < $cols} {
      grid columnconfigure $w $col -weight 1 -uniform $group
    } else {
      grid columnconfigure $w $col -weight 0 -uniform {}
    }
  }
}
# Fits every fit label to the layout, until none changes. Size changes on the way are part
# of this work: they schedule no further settle (varnoLater).
set ::varno_busy 0
proc varnoSettle {} {
  incr ::varno_busy
  try {
    for {set i 0} {$i < 10} {incr i} {
      update idletasks
      set changed [varnoFormSize]
      foreach w [array names ::varno_fit] {
        if {[varnoRefit $w]} {set changed 1}
      }
      if {!$changed} break
    }
  } finally {
    incr ::varno_busy -1
  }
}
# Any widget that changes size may change a label's room: fit again once things are quiet.
proc varnoLater {} {
  if {$::varno_busy} return
  after cancel varnoSettle
  after idle varnoSettle
}
bind . <Configure> {+varnoLater}
# Before a view's first sizing the window follows what the view asks for: never beyond the
# screen.
wm maxsize . [winfo screenwidth .] [winfo screenheight .]
# Grows the window to what its rebuilt view asks for, up to the screen's size; never shrinks
# it. A form that scrolls asks for its whole height but needs only what it asks for more than
# at the view's last sizing: it scrolls in what the rest of the view leaves, so a height the
# user chose is kept while the buttons stay in sight, and new content still gets its room.
set ::varno_asked 0
proc varnoGrow {} {
  set w [winfo width .]
  set h [winfo height .]
  set asked [winfo reqheight .]
  set need $asked
  if {[winfo exists .root.fw]} {
    set need [expr {max($asked - [winfo reqheight .root.fw], $h + $asked - $::varno_asked)}]
  }
  set nw [expr {max($w, min([winfo reqwidth .], [winfo screenwidth .]))}]
  set nh [expr {max($h, min($need, [winfo screenheight .]))}]
  if {$nw > $w || $nh > $h} {
    wm geometry . ${nw}x$nh
    varnoSettle
  }
  set ::varno_asked [winfo reqheight .]
}
# Sizes the window for a view shown first: the size the view asks for, within the screen, then
# taller where texts wrap to the width that leaves. What the view asks for does not depend on
# the size the window had for the view before.
set ::varno_sizing 0
proc varnoSize {} {
  incr ::varno_busy
  set ::varno_sizing 1
  try {
    after cancel varnoSettle
    foreach w [array names ::varno_fit] {varnoRefit $w 1}
    update idletasks
    if {[varnoFormSize]} {update idletasks}
    varnoFormBarForScreen
    # Laid out for the width it is about to get (the status view has two layouts), the view
    # asks for the size it keeps.
    varno::resized [expr {min([winfo reqwidth .], [winfo screenwidth .])}]
    update idletasks
    set w [expr {min([winfo reqwidth .], [winfo screenwidth .])}]
    wm geometry . ${w}x[expr {min([winfo reqheight .], [winfo screenheight .])}]
    set ::varno_sizing 0
    varnoSettle
    set ::varno_asked [winfo reqheight .]
    varnoGrow
  } finally {
    set ::varno_sizing 0
    incr ::varno_busy -1
  }
}

# A form that scrolls. The form's groups (packed siblings under .root, in order) move into a
# frame that a canvas shows, in their place; what is packed after them (the button row) moves
# to the bottom, so that with the status bar it stays in sight however short the window is,
# and the form between scrolls (scroll bar, mouse wheel). Where the form fits, the view looks
# as without: no scroll bar, the same sizes. The groups keep their paths; as children of .root
# they are not clipped by the canvas, so two masks hide them above and below it.
proc varnoScrollForm {args} {
  set slaves [pack slaves .root]
  set below [lrange $slaves [expr {[lsearch $slaves [lindex $args end]] + 1}] end]
  ttk::frame .root.fw
  canvas .root.fw.c -highlightthickness 0 -borderwidth 0 -yscrollincrement 16 \
      -background [ttk::style lookup TFrame -background] -yscrollcommand varnoFormBar
  ttk::scrollbar .root.fw.sb -orient vertical -command {.root.fw.c yview}
  pack .root.fw.c -side left -fill both -expand 1
  ttk::frame .root.fin
  .root.fw.c create window 0 0 -anchor nw -window .root.fin -tags form
  pack .root.fw -before [lindex $args 0] -fill both -expand 1
  foreach g $args {pack configure $g -in .root.fin}
  foreach w [lreverse $below] {pack configure $w -side bottom -before .root.fw}
  # Stacked from the bottom: canvas, form frame, groups, masks, everything else.
  lower .root.fin [lindex $args 0]
  lower .root.fw .root.fin
  ttk::frame .root.fmt
  ttk::frame .root.fmb
  foreach w [winfo children .root] {
    if {$w ni [list .root.fw .root.fin .root.fmt .root.fmb {*}$args]} {raise $w}
  }
  bind .root.fw <Configure> varnoFormMasks
  bind .root.fw.c <Configure> {%W itemconfigure form -width %w}
  foreach w [list .root.fw .root.fin {*}$args] {varnoFormWheel $w}
  varnoFormSize
}
# The canvas asks for the form's whole size; 1 when that changed.
proc varnoFormSize {} {
  if {![winfo exists .root.fin]} {return 0}
  set w [winfo reqwidth .root.fin]
  set h [winfo reqheight .root.fin]
  if {[.root.fw.c cget -width] == $w && [.root.fw.c cget -height] == $h} {return 0}
  .root.fw.c configure -width $w -height $h -scrollregion [list 0 0 $w $h]
  return 1
}
proc varnoFormMasks {} {
  set top [winfo y .root.fw]
  place .root.fmt -in .root -bordermode ignore -x 0 -y 0 -relwidth 1 -height $top
  place .root.fmb -in .root -bordermode ignore -x 0 -y [expr {$top + [winfo height .root.fw]}] \
      -relwidth 1 -relheight 1
}
# The scroll bar shows where the form does not fit. While the window is being sized the
# canvas still has the size of the view before: then the screen decides (varnoSize).
proc varnoFormBar {first last} {
  if {!$::varno_sizing} {varnoFormBarShown [expr {$first > 0 || $last < 1}]}
  .root.fw.sb set $first $last
}
proc varnoFormBarShown {shown} {
  if {$shown} {
    pack .root.fw.sb -side right -fill y -padx {4 0} -before .root.fw.c
  } else {
    pack forget .root.fw.sb
  }
}
proc varnoFormBarForScreen {} {
  if {![winfo exists .root.fw]} return
  varnoFormBarShown [expr {[winfo reqheight .] > [winfo screenheight .]}]
  update idletasks
}
# The wheel over any widget of the form scrolls the form, and nothing else: a combobox under
# the pointer keeps its value.
proc varnoFormWheel {w} {
  bindtags $w [linsert [bindtags $w] 0 VarnoForm]
  foreach c [winfo children $w] {varnoFormWheel $c}
}
# The widget that takes the keyboard focus (Tab) is scrolled into sight.
bind VarnoForm <FocusIn> {varnoFormSee %W}
proc varnoFormSee {w} {
  if {![winfo exists .root.fw.c] || [winfo height .root.fin] <= 1} return
  set total [winfo height .root.fin]
  set top [expr {[winfo rooty $w] - [winfo rooty .root.fin]}]
  set bottom [expr {$top + [winfo height $w]}]
  lassign [.root.fw.c yview] first last
  set shownTop [expr {$first * $total}]
  set shownBottom [expr {$last * $total}]
  if {$top < $shownTop} {
    .root.fw.c yview moveto [expr {double($top) / $total}]
  } elseif {$bottom > $shownBottom} {
    .root.fw.c yview moveto [expr {double($bottom - ($shownBottom - $shownTop)) / $total}]
  }
}
bind VarnoForm <MouseWheel> {.root.fw.c yview scroll [expr {%D > 0 ? -3 : 3}] units; break}
bind VarnoForm <Button-4> {.root.fw.c yview scroll -3 units; break}
bind VarnoForm <Button-5> {.root.fw.c yview scroll 3 units; break}
)TCL";

}  // namespace varno::panel
