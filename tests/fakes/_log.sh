# Shared by the fake programs: sourced, never run. See README.md for the log format.

# The fakes must work on a PATH that holds only this directory: the tools they use come
# after it, so a fake calling another program still finds the fake first.
PATH="${PATH:+$PATH:}/usr/local/bin:/usr/bin:/bin"
export PATH

fake_name=${0##*/}

# Escapes one field: backslash, tab, line feed and carriage return become \\ \t \n \r.
# Read from standard input; the trailing "x" keeps a final line feed from being lost.
fake_escape() {
  { cat; printf x; } | awk '
    BEGIN { ORS = "" }
    {
      if (NR > 1) printf "\\n"
      n = length($0)
      for (i = 1; i <= n; i++) {
        c = substr($0, i, 1)
        if (c == "\\") c = "\\\\"
        else if (c == "\t") c = "\\t"
        else if (c == "\r") c = "\\r"
        printf "%s", c
      }
    }' | sed '$ s/x$//'
}

# Sets fake_field to $1 escaped. Most fields hold no byte that needs it and cost no process:
# a fake answers at once even on a loaded machine, where every program started takes its time.
fake_field() {
  case $1 in
  *[\\[:cntrl:]]*) fake_field=$(printf '%s' "$1" | fake_escape) ;;
  *) fake_field=$1 ;;
  esac
}

# Appends one record for this call to $VARNO_FAKE_LOG (nothing when unset): the program name
# and its arguments, then the standard input it was given, which it reads to the end.
fake_log() {
  fake_field "$fake_name"
  fake_line=$fake_field
  for fake_arg in "$@"; do
    fake_field "$fake_arg"
    fake_line="$fake_line	$fake_field"
  done
  # /dev/null (a character device) has nothing to read.
  fake_in=
  if [ ! -c /dev/stdin ]; then
    fake_in=$(cat; printf x)
    fake_field "${fake_in%x}"
    fake_in=$fake_field
  fi
  if [ -n "${VARNO_FAKE_LOG:-}" ]; then
    # One printf, so that calls from parallel workers do not interleave their lines.
    printf '%s\nstdin:%s\n' "$fake_line" "$fake_in" >>"$VARNO_FAKE_LOG"
  fi
}

# Sets fake_var to the program's name in capitals, "-" and "." as "_", other bytes left out,
# without starting a process.
fake_var=
fake_rest=$fake_name
while [ -n "$fake_rest" ]; do
  fake_c=${fake_rest%"${fake_rest#?}"}
  fake_rest=${fake_rest#?}
  case $fake_c in
  [a-z])
    fake_lower=abcdefghijklmnopqrstuvwxyz
    fake_upper=ABCDEFGHIJKLMNOPQRSTUVWXYZ
    while [ "${fake_lower%"${fake_lower#?}"}" != "$fake_c" ]; do
      fake_lower=${fake_lower#?}
      fake_upper=${fake_upper#?}
    done
    fake_c=${fake_upper%"${fake_upper#?}"}
    ;;
  [A-Z0-9_]) ;;
  - | .) fake_c=_ ;;
  *) fake_c= ;;
  esac
  fake_var=$fake_var$fake_c
done

# Sets fake_value to VARNO_FAKE_<NAME>_<$1>, empty when unset.
fake_get() {
  eval "fake_value=\${VARNO_FAKE_${fake_var}_$1:-}"
}

# Prints the value of VARNO_FAKE_<NAME>_<$1> (NAME: the program's name in capitals, "-" and "."
# as "_"; wl-copy reads VARNO_FAKE_WL_COPY_EXIT), nothing when it is unset.
fake_setting() {
  fake_get "$1"
  printf '%s' "$fake_value"
}

# Sleeps one step of a wait (what a hung or held fake does) and fails once the wait must end:
# the directory $1 of the file the fake waits on has gone (the test that made it is over,
# whatever its outcome), or the wait has lasted ten minutes. Whether the fake's caller still
# runs is not asked: a test may end the caller and look at what it left.
fake_steps=0
fake_pause() {
  fake_steps=$((fake_steps + 1))
  [ "$fake_steps" -le 6000 ] && [ -d "$1" ] && sleep 0.1
}

# Ends the fake with the status in VARNO_FAKE_<NAME>_EXIT, default 0.
fake_exit() {
  fake_get EXIT
  exit "${fake_value:-0}"
}

# What the clipboard tools do after fake_log:
# - VARNO_FAKE_<NAME>_HANG names a file: the tool never ends, as one whose display server does
#   not answer. It writes its own process id and that of the child it waits for to the file.
# - VARNO_FAKE_<NAME>_SERVE names a file: the tool leaves a process running that serves the
#   clipboard, as wl-copy, xclip and xsel do, and writes that process's id to the file.
fake_clipboard() {
  fake_get HANG
  fake_hang=$fake_value
  if [ -n "$fake_hang" ]; then
    sleep 600 &
    printf '%s %s\n' "$$" "$!" >"$fake_hang"
    wait
  fi
  fake_get SERVE
  fake_serve=$fake_value
  if [ -n "$fake_serve" ]; then
    sleep 600 </dev/null >/dev/null 2>&1 &
    printf '%s\n' "$!" >"$fake_serve"
  fi
}

# VARNO_FAKE_<NAME>_LEAVE names a file: the fake leaves a process running that holds its
# standard input, output and error open, as a tool that starts a daemon or a helper does, and
# appends that process's id to the file. Called right before the fake ends.
# VARNO_FAKE_<NAME>_LEAVE_WRITES, also set, names another file: the process left writes a line to
# its output every 50 ms until that file exists (ten minutes at most), then 256 KiB at once (more
# than a pipe holds), then appends "done <its id>" to that file and ends. A write that fails
# ends it before that line, as a closed pipe does.
fake_leave() {
  fake_get LEAVE
  fake_left=$fake_value
  if [ -n "$fake_left" ]; then
    fake_get LEAVE_WRITES
    fake_writes=$fake_value
    # Without the copy on 3 the shell would give the background process /dev/null for input.
    exec 3<&0
    if [ -n "$fake_writes" ]; then
      sh -c 'i=0
        while [ ! -e "$1" ] && [ $i -lt 12000 ]; do
          echo "helper $$ at work" || exit 1
          sleep 0.05
          i=$((i + 1))
        done
        head -c 262144 /dev/zero | tr "\0" . && echo || exit 1
        printf "done %s\n" $$ >>"$1"' fake_helper "$fake_writes" <&3 3<&- &
    else
      sleep 600 <&3 3<&- &
    fi
    printf '%s\n' "$!" >>"$fake_left"
    exec 3<&-
  fi
}
