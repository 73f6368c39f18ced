# Tcl procedures that keep every view inside the window and the window on the screen: texts
# of any length, the window's sizing, and a form that scrolls. Evaluated once at start, right
# after the start-up script; the panel embeds this file at build time.

# A fit label never asks for more width than its place in the window gives it, so no text can
# widen the window or push the rest of a view out of sight. A cut label shows each line of its
# text cut with an ellipsis where it is too long; a line label (the status bar) shows only the
# first line so; a wrapping label wraps its text, at `most` pixels or less when that is given,
# and with `lines` shows no more lines than that: the rest of a longer text is cut with an
# ellipsis. Until its view is laid out, the screen's width is a label's room.
proc varnoCut {w text {tail ""}} {
  set ::varno_fit($w) [list cut $text {} $tail]
  varnoRefit $w
}
proc varnoLine {w text {keep ""}} {
  # Tk breaks a label's line at a carriage return too.
  set first [lindex [split $text \r\n] 0]
  # `keep` is what the message ends with (a value to copy by hand): where the line does not
  # fit, the words before it give way first.
  set tail [lindex [split $keep \r\n] 0]
  if {![varnoEndsWith $first $tail]} {set tail ""}
  # Lines left out are marked, so a value cut to its first line does not look complete.
  if {[string trim [string range $text [string length $first] end]] ne ""} {
    append first …
    if {$tail ne ""} {append tail …}
  }
  varnoCut $w $first $tail
}
proc varnoWrap {w {most 0} {lines 0} {text ""}} {
  # Wrapped again at another length, a label keeps its limit and its whole text.
  if {$lines == 0 && [info exists ::varno_fit($w)]} {
    lassign $::varno_fit($w) - - lines text
  }
  set ::varno_fit($w) [list wrap $most $lines $text {}]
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
    lassign $::varno_fit($w) - most lines text cutAt
    if {$most > 0 && $most < $room} {set room $most}
    set was [$w cget -wraplength]
    set changed 0
    if {$was ne $room && ![varnoHold $w $was $room]} {
      $w configure -wraplength $room
      set changed 1
    }
    # A label of a few lines is cut anew for each length it wraps at.
    set at [$w cget -wraplength]
    if {$lines > 0 && $cutAt ne $at} {
      lset ::varno_fit($w) 4 $at
      if {[varnoCutLines $w $text $lines]} {set changed 1}
    }
    return $changed
  }
  # Cutting measures the text: a label already cut for this room keeps its text.
  if {$fitted eq $room || [varnoHold $w $fitted $room]} {return 0}
  lset ::varno_fit($w) 2 $room
  set font [varnoFont $w]
  # No screen shows more lines than fit its height, nor more characters on a line than it has
  # pixels across: the rest of a longer text is never measured. Lines left out are marked.
  set all [split $arg \n]
  set most [expr {max(1, [winfo screenheight $w] / [font metrics $font -linespace])}]
  set shown [lrange $all 0 [expr {$most - 1}]]
  if {[llength $all] > $most} {lset shown end "[string trimright [lindex $shown end]]…"}
  set lines {}
  foreach line $shown {
    lappend lines [varnoCutLine $font $line $room [winfo screenwidth $w] $tail]
  }
  set text [join $lines \n]
  if {[$w cget -text] eq $text} {return 0}
  $w configure -text $text
  return 1
}
# Whether w keeps the room `was` it is fitted to instead of the other `room`. Within one
# settle a label never grows back once its room shrank: its new size can move its neighbours
# so that its room grows again and then shrinks, without end (two columns of one uniform group
# hand the window's odd pixel to one side or the other as their widest box asks for more or
# less than half; a form shows its scroll bar or not as its texts take more lines or fewer).
# The smaller room is the one that clips nothing. Outside a settle a room is taken as it is.
proc varnoHold {w was room} {
  if {![info exists ::varno_shrunk] || ![string is integer -strict $was]} {return 0}
  if {$room < $was} {
    set ::varno_shrunk($w) 1
    return 0
  }
  return [info exists ::varno_shrunk($w)]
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
  return [varnoLongestStart $line [expr {[string length $line] + $long}] \
      [list apply {{font room cut} {expr {[font measure $font $cut] <= $room}}} $font $room]]
}
# The longest start of `text`, shorter than `over` characters, that passes `fits` (a command
# that gets the start with an ellipsis after it), with that ellipsis. A character above U+FFFF
# is two halves here: the first is never kept without the second.
proc varnoLongestStart {text over fits} {
  set keep 0
  while {$over - $keep > 1} {
    set n [expr {($keep + $over) / 2}]
    if {[{*}$fits "[string trimright [string range $text 0 $n-1]]…"]} {
      set keep $n
    } else {
      set over $n
    }
  }
  if {$keep > 0} {
    scan [string index $text $keep-1] %c c
    if {$c >= 0xD800 && $c <= 0xDBFF} {incr keep -1}
  }
  return "[string trimright [string range $text 0 $keep-1]]…"
}
# Shows as much of `text` as `lines` lines of w hold at its wrap length, with an ellipsis after
# it where that is not all; 1 when that changed w's text. Measured on w itself: a text on more
# lines asks for more height.
proc varnoCutLines {w text lines} {
  set was [$w cget -text]
  $w configure -text [string repeat x\n [expr {$lines - 1}]]x
  set most [winfo reqheight $w]
  # What the lines can hold at most, with no character narrower than a pixel: the rest of a
  # longer text is never laid out.
  set some [string range $text 0 [expr {$lines * max(1, [$w cget -wraplength])}]]
  set some [join [lrange [split $some \n] 0 [expr {$lines - 1}]] \n]
  set whole [expr {[string length $some] == [string length $text]}]
  $w configure -text $some
  if {!$whole || [winfo reqheight $w] > $most} {
    $w configure -text [varnoLongestStart $some [expr {[string length $some] + 1}] \
        [list apply {{w most cut} {
          $w configure -text $cut
          expr {[winfo reqheight $w] <= $most}
        }} $w $most]]
  }
  return [expr {[$w cget -text] ne $was}]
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
  array unset ::varno_id
  unset -nocomplain ::varno_tabOrder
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
# of this work: they schedule no further settle (varnoLater), also those of its last round,
# laid out before it ends.
set ::varno_busy 0
proc varnoSettle {} {
  incr ::varno_busy
  array set ::varno_shrunk {}
  try {
    for {set i 0} {$i < 10} {incr i} {
      update idletasks
      set changed [varnoFormSize]
      foreach w [array names ::varno_fit] {
        if {[varnoRefit $w]} {set changed 1}
      }
      if {!$changed} break
    }
    if {$changed} {update idletasks}
  } finally {
    unset -nocomplain ::varno_shrunk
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
# The size the panel last gave the window for the view on screen. A window smaller than that
# in one direction was made so by the user: a rebuild keeps the user's size there.
set ::varno_given {0 0}
# Grows the window for its rebuilt view, up to the screen's size; never shrinks it. Where the
# user has not made the window smaller than the panel gave it, the window grows to show the
# whole view; where the user has, in either direction, it keeps the user's size and grows only
# as far as the parts that do not scroll (header, buttons, status bar) need to stay in sight.
# The window's size follows what the view asks for now, never what it asked before, so a
# problem that comes and goes leaves the window as it was after its first coming.
proc varnoGrow {} {
  lassign $::varno_given gw gh
  set w [winfo width .]
  set h [winfo height .]
  set users [expr {$w < $gw || $h < $gh}]
  # Across first: texts fitted to a wider window may need less height.
  if {!$users} {
    set nw [expr {max($w, min([winfo reqwidth .], [winfo screenwidth .]))}]
    if {$nw > $w} {
      wm geometry . ${nw}x$h
      lset ::varno_given 0 $nw
      varnoSettle
    }
  }
  # A form that no longer scrolls loses its scroll bar, and its texts then need less height:
  # a second round takes the window back to that, never below where it was.
  set at $h
  for {set i 0} {$i < 3} {incr i} {
    set need [winfo reqheight .]
    if {$users && [winfo exists .root.fw]} {
      set need [expr {$need - [winfo reqheight .root.fw]}]
    }
    set nh [expr {max($h, min($need, [winfo screenheight .]))}]
    if {$nh == $at} break
    wm geometry . [winfo width .]x$nh
    set at $nh
    varnoSettle
  }
  if {!$users} {lset ::varno_given 1 $at}
}
# Where the user had scrolled the view and which widget had the keyboard focus, taken before
# a rebuild of the same view and put back after it (varnoRestore). Both are kept by what they
# show (varnoId), never by path or pixels alone: a rebuilt view reuses its paths for whatever
# stands there now, and what came or went above moves the rest.
set ::varno_kept {}
proc varnoKeep {} {
  # Under the panel's error boxes, the focus that they give back when the last closes.
  set focus [expr {$::varno_boxOpen ? $::varno_boxFocus : [varnoFocusId]}]
  # The parts of the scrolled form in sight and below, each with how far above the form's
  # visible top it began: first those wholly in sight, the topmost first, then the others. At
  # the very top nothing is kept, so a new view's top, and whatever comes there, shows.
  set whole {}
  set rest {}
  if {[winfo exists .root.fin] && [.root.fw.c canvasy 0] > 0} {
    set top [.root.fw.c canvasy 0]
    set bottom [expr {$top + [winfo height .root.fw.c]}]
    foreach w [varnoAnchors] {
      set y [varnoFormY $w]
      set end [expr {$y + [winfo height $w]}]
      if {$end <= $top} continue
      if {$y >= $top && $end <= $bottom} {
        lappend whole [list [varnoId $w] [expr {$top - $y}] 1]
      } else {
        lappend rest [list [varnoId $w] [expr {$top - $y}] 0]
      }
    }
  }
  set ::varno_kept [list $focus [concat $whole $rest]]
}
proc varnoRestore {} {
  lassign $::varno_kept focus anchors
  set ::varno_kept {}
  # A control whose problem has gone gets no focus: Space or Return can then run nothing the
  # user did not choose. Giving it back scrolls nothing (see varnoFormSee).
  if {$focus ne ""} {
    if {$::varno_boxOpen} {
      # The boxes keep the keyboard; the focus goes back when the last closes (varnoBoxesClosed).
      set ::varno_boxFocus $focus
    } else {
      set f [varnoFind $focus]
      if {$f ne ""} {focus $f}
    }
  }
  if {![llength $anchors] || ![winfo exists .root.fin]} return
  update idletasks
  # The first part kept that the view still has goes back where it was. The parts that were
  # wholly in sight and are still there, some of them grown, are then brought wholly into
  # sight, as far as they fit together.
  set placed 0
  set wholeTop ""
  foreach a $anchors {
    lassign $a id past whole
    set w [varnoFind $id]
    if {$w eq ""} continue
    set y [varnoFormY $w]
    if {!$placed} {
      varnoFormScroll [expr {$y + $past}]
      set placed 1
    }
    if {!$whole} continue
    set end [expr {$y + [winfo height $w]}]
    if {$wholeTop eq ""} {
      set wholeTop $y
      set wholeEnd $end
    } else {
      set wholeTop [expr {min($wholeTop, $y)}]
      set wholeEnd [expr {max($wholeEnd, $end)}]
    }
  }
  if {$wholeTop ne "" && $wholeEnd - $wholeTop <= [winfo height .root.fw.c]} {
    varnoFormShow $wholeTop $wholeEnd
  }
}
# What the window's focus widget shows (varnoId), also while another application has the
# keyboard; "" when no widget of the view has it.
proc varnoFocusId {} {
  set f [focus -lastfor .]
  return [expr {[string match .root.* $f] && [winfo exists $f] ? [varnoId $f] : ""}]
}
# The panel's error boxes: Tk's own message box, modal, shown for one failure at a time (the
# panel waits for one to close before it shows the next: Tk has a single message box, and a
# second would replace the first unseen). From the first box until the last one waiting has
# closed (varnoBoxesClosed), the boxes keep the keyboard, between two of them too: a rebuild or
# a new view under them takes nothing, and the focus they would give is kept in
# ::varno_boxFocus, by what it shows. When the last box has closed the focus goes there, or to
# the main window when what it showed has gone: Tk's box gives the focus back by path, and a
# rebuild may have put another problem's fix at that path meanwhile.
set ::varno_boxOpen 0
set ::varno_boxFocus ""
# Where the keyboard and the pointer rest while boxes are shown: a key pressed as one box
# closes, before the next is in sight, lands here and does nothing. Its only binding tag is
# its own, which has no bindings: no button's Space, no Tab, and not the main window's own
# bindings (Escape ends the panel), which every widget of the view would pass the key on to.
# Tk gives the focus only to a window in sight: it lies under the view, hidden, and outside
# .root, so no rebuild takes it.
frame .varnoGap -width 1 -height 1 -takefocus 0 -background [. cget -background]
bindtags .varnoGap .varnoGap
place .varnoGap -x 0 -y 0
lower .varnoGap
proc varnoErrorBox {title message} {
  # A box that follows another finds the focus here already, and the one noted before stands.
  if {!$::varno_boxOpen} {
    set ::varno_boxFocus [varnoFocusId]
    set ::varno_boxOpen 1
  }
  # Tk's box gives the focus and the grab back to the window it found them on, which no
  # rebuild replaces, so the keyboard stays with the boxes.
  focus .varnoGap
  catch {grab .varnoGap}
  tk_messageBox -icon error -title $title -message $message
}
# The last box that waited has closed: the view gets the keyboard back.
proc varnoBoxesClosed {} {
  if {!$::varno_boxOpen} return
  set ::varno_boxOpen 0
  grab release .varnoGap
  set w [expr {$::varno_boxFocus eq "" ? "" : [varnoFind $::varno_boxFocus]}]
  focus [expr {$w eq "" ? "." : $w}]
}
# Gives a new view's first field the focus, or under an open box keeps it for its closing.
proc varnoFocus {w} {
  if {$::varno_boxOpen} {
    set ::varno_boxFocus [varnoId $w]
  } else {
    focus $w
  }
}
# The user's place in each entry of the view (the cursor, the selection, the first character in
# sight), taken before a rebuild of the same view and given back after it to the entry that
# shows the same, whose text its variable kept. The kept place is given back before the view
# takes keys again, so the next key lands where the last one would have.
set ::varno_entries {}
proc varnoKeepEntries {} {
  set ::varno_entries {}
  set todo [winfo children .root]
  while {[llength $todo]} {
    set todo [lassign $todo w]
    lappend todo {*}[winfo children $w]
    if {[winfo class $w] ne "TEntry"} continue
    set sel [expr {[$w selection present] ? [list [$w index sel.first] [$w index sel.last]] : {}}]
    set left [expr {round([lindex [$w xview] 0] * [$w index end])}]
    lappend ::varno_entries [list [varnoId $w] [$w index insert] $sel $left]
  }
}
proc varnoRestoreEntries {} {
  foreach e $::varno_entries {
    lassign $e id insert sel left
    set w [varnoFind $id]
    if {$w eq "" || [winfo class $w] ne "TEntry"} continue
    $w icursor $insert
    if {[llength $sel]} {$w selection range {*}$sel}
    $w xview $left
  }
  set ::varno_entries {}
}
# What a widget shows, as a rebuild can find it again: the record a view gave it or one of
# its ancestors (varnoShows) and the path below that, else its own path.
proc varnoShows {w what} {set ::varno_id($w) $what}
proc varnoId {w} {
  for {set a $w} {$a ne "."} {set a [winfo parent $a]} {
    if {[info exists ::varno_id($a)]} {
      return [list shows $::varno_id($a) [string range $w [string length $a] end]]
    }
  }
  return [list path $w]
}
# The widget of the view on screen that shows what varnoId gave, or "".
proc varnoFind {id} {
  lassign $id how what below
  if {$how eq "path"} {
    # A path that now lies in a part shown by its record names something else there.
    if {[winfo exists $what] && [lindex [varnoId $what] 0] eq "path"} {return $what}
    return ""
  }
  foreach {a shown} [array get ::varno_id] {
    if {$shown eq $what && [winfo exists $a$below]} {return $a$below}
  }
  return ""
}
# The parts of the scrolling form that a place in it is kept by, from the top: each group's
# widgets, then the group.
proc varnoAnchors {} {
  set out {}
  foreach g [pack slaves .root.fin] {
    set inner {}
    foreach w [winfo children $g] {
      if {[winfo manager $w] in {grid pack}} {lappend inner [list [varnoFormY $w] $w]}
    }
    foreach e [lsort -integer -index 0 $inner] {lappend out [lindex $e 1]}
    lappend out $g
  }
  return $out
}
# The top of a widget of the scrolling form within the form. The groups stack in the form as
# they are packed there; a group's own widgets lie within it.
proc varnoFormY {w} {
  set y 0
  foreach g [pack slaves .root.fin] {
    set pad [dict get [pack info $g] -pady]
    incr y [lindex $pad 0]
    if {$w eq $g || [string match $g.* $w]} {
      return [expr {$y + [winfo rooty $w] - [winfo rooty $g]}]
    }
    incr y [expr {[winfo reqheight $g] + [lindex $pad end]}]
  }
  return $y
}
# Lays the view out at its natural size; 1 when its scrolling form changed size on the way.
proc varnoMeasure {} {
  update idletasks
  if {[varnoFormSize]} {update idletasks}
  varnoFormBarForScreen
}
# The status view lays out in one column, or in two where one would scroll or would be as
# wide as two are laid out from; either way the same whichever view was shown before.
proc varnoColumns {} {
  if {![winfo exists .root.sec] || [llength [grid slaves .root.sec]] == 0} return
  varno::resized 0
  varnoMeasure
  if {[winfo reqwidth .] < 640 && [winfo reqheight .] <= [winfo screenheight .]} return
  varno::resized [winfo screenwidth .]
  varnoMeasure
  if {[varnoWidth] > [winfo screenwidth .]} {
    varno::resized 0
    varnoMeasure
  }
}
# The width the view asks for, within the screen; two columns need the width they are laid
# out for.
proc varnoWidth {} {
  set w [winfo reqwidth .]
  if {[winfo exists .root.sec] && [llength [grid slaves .root.sec -column 1]] > 0} {
    set w [expr {max($w, 640)}]
  }
  return $w
}
# Sizes the window for a view shown first: the size the view asks for once its texts are
# fitted to that size, within the screen. It does not depend on the size the window had for
# the view before.
set ::varno_sizing 0
proc varnoSize {} {
  incr ::varno_busy
  set ::varno_sizing 1
  try {
    after cancel varnoSettle
    foreach w [array names ::varno_fit] {varnoRefit $w 1}
    varnoMeasure
    varnoColumns
    set sw [winfo screenwidth .]
    set sh [winfo screenheight .]
    set w [expr {min([varnoWidth], $sw)}]
    set h [expr {min([winfo reqheight .], $sh)}]
    set ::varno_sizing 0
    # Fitted to the size they get, texts wrap and cut anew: the view may then ask for less
    # width or more height. A few rounds reach the size that holds.
    for {set i 0} {$i < 4} {incr i} {
      wm geometry . ${w}x$h
      set ::varno_given [list $w $h]
      varnoSettle
      set nw [expr {min(max([varnoWidth], [lindex [wm minsize .] 0]), $w)}]
      set nh [expr {min([winfo reqheight .], $sh)}]
      if {$nw == $w && $nh == $h} break
      set w $nw
      set h $nh
    }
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
  set ::varno_tabOrder [winfo children .root]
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
# The widget that Tab or Shift-Tab brings the focus to is scrolled into sight. Only the keyboard's
# traversal scrolls: the focus given back after a rebuild, or coming back with the window's,
# leaves the form where the user had it.
bind VarnoForm <<TraverseIn>> {varnoFormSee %W}
proc varnoFormSee {w} {
  if {![winfo exists .root.fin]} return
  set top [varnoFormY $w]
  varnoFormShow $top [expr {$top + [winfo height $w]}]
}
# Scrolls the form as little as brings its part from `top` to `bottom` into sight, or its top
# where it does not fit.
proc varnoFormShow {top bottom} {
  set shownTop [.root.fw.c canvasy 0]
  set shown [winfo height .root.fw.c]
  # The canvas scrolls by whole steps: round away from the part, never past its top.
  set step [.root.fw.c cget -yscrollincrement]
  if {$top < $shownTop} {
    varnoFormScroll [expr {$top / $step * $step}]
  } elseif {$bottom > $shownTop + $shown} {
    varnoFormScroll [expr {min($top / $step * $step, ($bottom - $shown + $step - 1) / $step * $step)}]
  }
}
# Scrolls the form so that its point `y` is at the top of its visible part, or as near as the
# canvas's steps and the form's ends allow.
proc varnoFormScroll {y} {
  set total [lindex [.root.fw.c cget -scrollregion] 3]
  if {$total eq "" || $total <= 0} return
  .root.fw.c yview moveto [expr {double($y) / $total}]
}
bind VarnoForm <MouseWheel> {.root.fw.c yview scroll [expr {%D > 0 ? -3 : 3}] units; break}
bind VarnoForm <Button-4> {.root.fw.c yview scroll -3 units; break}
bind VarnoForm <Button-5> {.root.fw.c yview scroll 3 units; break}
# Tab and Shift-Tab go through the view as it reads, top to bottom. Tk's own order follows
# the stacking of siblings, which the form changes to mask its groups: what sits above the
# form is stacked over it and would be reached after it. Here the children of .root keep the
# order they were made in, noted before the form restacked them.
bind . <<NextWindow>> {if {[varnoTab %W 1]} break}
bind . <<PrevWindow>> {if {[varnoTab %W -1]} break}
proc varnoTab {w step} {
  if {![winfo exists .root.fw] || ![info exists ::varno_tabOrder]} {return 0}
  # Every window that Tk's Tab reaches, in Tk's order.
  set ring {}
  for {set f [tk_focusNext .]} {$f ni $ring} {set f [tk_focusNext $f]} {lappend ring $f}
  set ranked {}
  foreach f $ring {
    set c $f
    while {$c ne "." && [winfo parent $c] ne ".root"} {set c [winfo parent $c]}
    # Children made after the form come last.
    set rank [lsearch -exact $::varno_tabOrder $c]
    if {$rank < 0} {set rank [llength $::varno_tabOrder]}
    lappend ranked [list $rank $f]
  }
  # lsort is stable: within one child of .root, Tk's order stands.
  set order [lmap e [lsort -integer -index 0 $ranked] {lindex $e 1}]
  # From the main window itself (no widget has the focus yet) Tab starts at the top and
  # Shift-Tab at the bottom.
  set i [expr {$w eq "." ? ($step > 0 ? -1 : 0) : [lsearch -exact $order $w]}]
  if {$i < 0 && $w ne "."} {return 0}
  tk::TabToWindow [lindex $order [expr {($i + $step) % [llength $order]}]]
  return 1
}
