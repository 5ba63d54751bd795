#!/usr/bin/env bash
# Screenshots of Velloq's windows on a real X server, to hold against the
# sizes, colours and texts the windows are to have. Not run by CI.
#
#   scripts/screenshots.sh OUTPUT_FOLDER
#
# Everything runs inside a network namespace of its own, with only the
# loopback interface up: the program and its peers never send a packet to a
# real interface. In there the script starts Xvfb and openbox, prepares the
# settings of a person ("Ann Lee") in a scratch HOME and XDG folders, with two
# people on-line (node runners on loopback addresses of their own) and three
# off-line, one with a name too long for the list, starts the program and
# drives it with real pointer and key input (xdotool), grabbing the screen
# after each step:
#
#   01-names.png        the list with names on-line (black) and off-line (grey)
#   02-file-chooser.png the open-file dialog a click on an on-line name opens:
#                       whom the file goes to, in the home folder
#   02-pulsing.png      a name pulsing while a file is sent to it, "Sending" and dots
#   03-menu.png         the menu button's menu open
#   04-parked.png       the window parked as a strip on the left edge
#   05-popped-out.png   the strip brought out by the pointer resting on it
#   06-preferences.png  the preferences window, opened with Ctrl+,
#   06-port-alert.png   the alert about a port out of range, raised by OK on
#                       the Networking tab, over the preferences window
#   06-port-retyped.png the port typed anew right after the alert: the
#                       keyboard is back in the port field
#   07-confirm-quit.png the confirm-quit dialog, asked with Ctrl+Q
#   08-about.png        the about box, opened from the menu of the window at
#                       its first place: whole on the screen, clear of it
#   09-edge-menu.png    the menu opened on the window out on its edge, the
#                       pointer gone from the window: the window stays out
#   10-edge-parked.png  the strip, once the menu has closed and the pointer
#                       has left (the strip's width is checked too)
#   11-just-hidden.png  the strip after "Just hide Velloq! on edge" in the
#                       confirm-quit dialog, asked of a free window
#   12-no-browser.png   Help without a web browser: the window that says so,
#                       at once (the seconds are printed)
#   08-long-name.png    a name cut short with "…", and its tooltip showing it whole
#   08-long-name-inactive.png the same tooltip while the preferences window
#                       is the active one
#   gallery/            every dialog, small window and preferences tab that
#                       real input cannot reach here (the internal error, a
#                       failed delivery, a store rebuild, the arrival alert,
#                       the welcome and about boxes, the scan-range windows,
#                       each preferences tab at its made size and enlarged),
#                       shown with sample data by the gallery program
#                       (tests/screenshots/gallery/)
#
# Each step is a function below, run in the order of the list at the bottom.
#
# Environment: BUILD_DIR (a build tree already built, which the script only
# reads; without it build/sanitize, the test command's, configured as that
# command does when it is not there yet and brought up to date first:
# the program, the node runner and the screenshot tools), DISPLAY_NUMBER (default 99),
# SCREENSHOT_STEPS (the steps to run, by default all of those below, in
# order) and SCREENSHOT_HOLD (seconds to keep everything running at the end,
# to look at the display from outside; default 0).
set -euo pipefail

usage() {
  echo "usage: $0 OUTPUT_FOLDER" >&2
  exit 2
}
[[ $# -eq 1 ]] || usage

# Into the network namespace first: a user namespace too when not root.
if [[ "${VELLOQ_SCREENSHOTS_INSIDE:-}" != 1 ]]; then
  namespaces=(-n)
  [[ $(id -u) -eq 0 ]] || namespaces=(-r -n)
  exec unshare "${namespaces[@]}" env VELLOQ_SCREENSHOTS_INSIDE=1 "$0" "$@"
fi
ip link set lo up

top=$(cd "$(dirname "$0")/.." && pwd)
build="${BUILD_DIR:-$top/build/sanitize}"
[[ "$build" = /* ]] || build="$top/$build"
mkdir -p "$1"
out=$(cd "$1" && pwd)
display=":${DISPLAY_NUMBER:-99}"

for tool in Xvfb openbox xdotool xwininfo xprop; do
  command -v "$tool" >/dev/null || { echo "$tool is missing: run scripts/install-deps.sh" >&2; exit 1; }
done
# A build tree named by BUILD_DIR may be shared: it is used as it is, never
# built (a build would rewrite its dependency files under the others).
if [[ -z "${BUILD_DIR:-}" ]]; then
  if [[ ! -f "$build/CMakeCache.txt" ]]; then
    cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVELLOQ_SANITIZE=ON -DVELLOQ_WERROR=ON >/dev/null
  fi
  cmake --build "$build" --target velloq noderunner screenshottool screenshotgallery >/dev/null
fi
[[ -f "$build/CMakeCache.txt" ]] || { echo "no build tree in $build: configure one first (see README)" >&2; exit 1; }
velloq="$build/bin/velloq"
runner="$build/tests/noderunner"
tool="$build/tests/screenshottool"
for program in "$velloq" "$runner" "$tool" "$build/tests/screenshotgallery"; do
  [[ -x "$program" ]] || { echo "$program is missing: build it in $build first" >&2; exit 1; }
done

scratch=$(mktemp -d)
pids=()
cleanup() {
  local pid
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
    pid=${pids[i]}
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  rm -rf "$scratch"
}
trap cleanup EXIT

export HOME="$scratch/home" XDG_CONFIG_HOME="$scratch/config" XDG_DATA_HOME="$scratch/data"
export XDG_RUNTIME_DIR="$scratch/run"
mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
# The sanitizers' report of what is left at exit is no concern here.
export ASAN_OPTIONS="detect_leaks=0"

port=3484
password="screenshot-meadow"
me="127.0.0.11"

# Waits up to $1 seconds for the command after it to succeed.
wait_for() {
  local seconds=$1
  shift
  for ((tick = 0; tick < seconds * 10; tick++)); do
    "$@" >/dev/null 2>&1 && return 0
    sleep 0.1
  done
  echo "timed out waiting for: $*" >&2
  return 1
}

shoot() {
  sleep "${2:-0.3}"
  "$tool" grab "$out/$1.png"
  echo "$out/$1.png"
}

start_display() {
  Xvfb "$display" -screen 0 1280x800x24 -nolisten tcp >"$scratch/xvfb.log" 2>&1 &
  pids+=($!)
  export DISPLAY=$display
  wait_for 10 xdotool getmouselocation
  openbox >"$scratch/openbox.log" 2>&1 &
  pids+=($!)
  wait_for 10 sh -c 'xprop -root _NET_SUPPORTING_WM_CHECK | grep -q "window id"'
}

# Two people on-line, each a node runner at a loopback address of its own:
# they answer pings but send no return receipts, so a send to them keeps
# pulsing.
start_peers() {
  local name address folder
  for peer in "Ben Ode/127.0.0.12" "Cleo Park/127.0.0.13"; do
    name=${peer%/*}
    address=${peer#*/}
    folder="$scratch/peers/$address"
    mkdir -p "$folder"
    NODERUNNER_PASSWORD=$password "$runner" --address "$address" --port "$port" --data "$folder" \
      --name "$name" </dev/null >"$folder.out" 2>&1 &
    pids+=($!)
    wait_for 10 grep -q ready "$folder.out"
  done
}

start_program() {
  SCREENSHOT_PASSWORD=$password "$tool" prepare --name "Ann Lee" --address "$me" --port "$port" \
    --person "Ben Ode" 127.0.0.12 --person "Cleo Park" 127.0.0.13 \
    --person "Dora Quill" 127.0.0.14 --person "Emil Stone" 127.0.0.15 \
    --person "Wilhelmina Featherstonehaugh-Brown" 127.0.0.16
  QT_QPA_PLATFORM=xcb "$velloq" >"$scratch/velloq.out" 2>&1 &
  pids+=($!)
  program=$!
  wait_for 20 xdotool search --onlyvisible --name '^Velloq!$'
  window=$(xdotool search --onlyvisible --name '^Velloq!$' | head -n 1)
  local log="$XDG_DATA_HOME/Velloq/log"
  wait_for 60 grep -q "Ben Ode came on-line" "$log"
  wait_for 60 grep -q "Cleo Park came on-line" "$log"
}

# The content area of the window (the main window unless another is named):
# left, top, width, height.
window_frame() {
  local info
  info=$(xwininfo -id "${1:-$window}")
  left=$(awk '/Absolute upper-left X/ {print $NF}' <<<"$info")
  top=$(awk '/Absolute upper-left Y/ {print $NF}' <<<"$info")
  width=$(awk '/Width:/ {print $NF}' <<<"$info")
  height=$(awk '/Height:/ {print $NF}' <<<"$info")
}

# Moves the pointer to the point and one pixel on, so that the window sees
# it move there and not only arrive.
point_at() {
  xdotool mousemove "$1" "$2"
  sleep 0.1
  xdotool mousemove "$(($1 + 1))" "$2"
  sleep 0.1
}

# The row of the list that holds the name, 0 first (the rows are sorted).
row_of() {
  local names=("Ann Lee" "Ben Ode" "Cleo Park" "Dora Quill" "Emil Stone" "Wilhelmina Featherstonehaugh-Brown")
  for i in "${!names[@]}"; do
    [[ "${names[i]}" == "$1" ]] && echo "$i" && return
  done
  return 1
}
# The height of a row: a line of the list's 12-pixel font.
row_height=13

# The pointer over an on-line name selects it.
step_names() {
  window_frame
  point_at $((left + 40)) $((top + $(row_of "Cleo Park") * row_height + row_height / 2))
  shoot 01-names 0.5
}

# A click on an on-line name offers the open-file dialog; the file chosen is
# sent to that person, whose name pulses while the send runs.
step_pulsing() {
  echo "a file for Ben" >"$HOME/for-ben.txt"
  window_frame
  point_at $((left + 40)) $((top + $(row_of "Ben Ode") * row_height + row_height / 2))
  xdotool click 1
  wait_for 10 sh -c "xdotool search --onlyvisible --name . | grep -vx $window | grep -q ."
  shoot 02-file-chooser 0.8
  xdotool type --delay 20 "$HOME/for-ben.txt"
  xdotool key Return
  xdotool mousemove 1000 700
  shoot 02-pulsing 0.8
}

step_menu() {
  window_frame
  point_at $((left + width - 37 + 12)) $((top + height - 18 + 8))
  xdotool click 1
  shoot 03-menu 0.8
  xdotool key Escape
}

# Dragged by its title bar past the left edge of the screen, the window parks
# as a strip there.
step_parked() {
  window_frame
  xdotool mousemove $((left + 40)) $((top - 8)) mousedown 1
  for x in 30 10 -10 -30 -60 -90; do
    xdotool mousemove $((left + x)) $((top - 8))
    sleep 0.05
  done
  xdotool mouseup 1
  xdotool mousemove 1000 700
  shoot 04-parked 3
}

# The pointer resting on the strip brings the window out.
step_popped_out() {
  window_frame
  point_at $((left + 1)) $((top + 60))
  shoot 05-popped-out 3
}

# Waits until the window is the 5-pixel strip, or fails saying what it is.
wait_for_strip() {
  local tick
  for ((tick = 0; tick < 50; tick++)); do
    window_frame
    ((width == 5)) && return 0
    sleep 0.1
  done
  echo "the window is no strip but ${width}x${height} at ${left},${top}" >&2
  return 1
}

# Waits until the window is out of its strip, whatever width it comes out
# at, or fails saying what it is.
wait_out() {
  local tick
  for ((tick = 0; tick < 100; tick++)); do
    window_frame
    ((width > 5)) && return 0
    sleep 0.1
  done
  echo "the window stays a strip: ${width}x${height} at ${left},${top}" >&2
  return 1
}

# The window out of its strip on the left edge, the pointer resting on it.
bring_out() {
  window_frame
  if ((width == 5)); then
    point_at $((left + 2)) $((top + 60))
    wait_out
    sleep 0.5
  fi
  window_frame
}

# Opened from the menu of the window where a first run puts it, the about box
# lies whole on the screen and clear of the main window; a click fades it out.
step_about() {
  window_frame
  point_at $((left + width - 37 + 12)) $((top + height - 18 + 8))
  xdotool click 1
  sleep 0.5
  xdotool key Up Up Return
  wait_for 10 xdotool search --onlyvisible --name '^About Velloq!$'
  shoot 08-about 1.2
  local about
  about=$(xdotool search --onlyvisible --name '^About Velloq!$' | head -n 1)
  xwininfo -id "$about" | awk '/Absolute upper-left|Width:|Height:/' | tr -s ' ' >&2
  xdotool mousemove --window "$about" 400 250 click 1
  sleep 1.5
}

# The menu opened on the window out on its edge holds the window out while the
# pointer is away on the menu; closed, the window parks as the strip.
step_edge_menu() {
  bring_out
  point_at $((left + width - 37 + 12)) $((top + height - 18 + 8))
  xdotool click 1
  sleep 0.5
  xdotool mousemove 600 500
  shoot 09-edge-menu 2
  xdotool key Escape
  xdotool mousemove 1000 700
  sleep 3
  wait_for_strip
  shoot 10-edge-parked 0.2
}

# A free window sent home by "Just hide Velloq! on edge" parks as the strip.
step_just_hide() {
  bring_out
  # The window takes a move within a second of its own last one for the
  # window manager's answer: the drag waits.
  sleep 1.2
  xdotool mousemove $((left + 40)) $((top - 8)) mousedown 1
  for x in 60 120 200 300; do
    xdotool mousemove $((left + x)) $((top + 100))
    sleep 0.05
  done
  xdotool mouseup 1
  xdotool mousemove 1000 700
  sleep 1
  window_frame
  echo "free at ${left},${top} before the dialog" >&2
  keys_to_main_window ctrl+q
  wait_for 10 xdotool search --onlyvisible --name '^Confirm Quit$'
  local dialog
  dialog=$(xdotool search --onlyvisible --name '^Confirm Quit$' | head -n 1)
  xdotool mousemove --window "$dialog" 106 111 click 1
  xdotool mousemove 1000 700
  sleep 3
  wait_for_strip
  shoot 11-just-hidden 0.2
}

# Brings the main window to the front and types the keys there.
keys_to_main_window() {
  xdotool windowactivate --sync "$window"
  xdotool key "$@"
}

step_preferences() {
  keys_to_main_window ctrl+comma
  wait_for 10 xdotool search --onlyvisible --name '^Preferences$'
  shoot 06-preferences 0.8
  xdotool key Escape
}

# A port out of range, confirmed with OK (Return) on the Networking tab: the
# alert shows over the preferences window, and once it is answered the keys
# go on into the port field.
step_port_alert() {
  keys_to_main_window ctrl+comma
  wait_for 10 xdotool search --onlyvisible --name '^Preferences$'
  window_frame "$(xdotool search --onlyvisible --name '^Preferences$' | head -n 1)"
  # The Networking tab, then the port field on it (the form lies below the
  # window's 21-pixel menu bar).
  xdotool mousemove $((left + 360)) $((top + 51)) click 1
  sleep 0.5
  xdotool mousemove $((left + 288)) $((top + 21 + 73)) click --repeat 3 1
  xdotool type --delay 20 "80"
  xdotool key Return
  wait_for 10 sh -c "xdotool search --onlyvisible --name '^Velloq!$' | grep -vx $window | grep -q ."
  shoot 06-port-alert 0.8
  xdotool key Return
  sleep 0.5
  xdotool key ctrl+a
  xdotool type --delay 20 "3484"
  shoot 06-port-retyped 0.5
  xdotool key Escape
  wait_for 10 sh -c "! xdotool search --onlyvisible --name '^Preferences$'"
}

# The pointer resting on a name too long for the list shows it whole.
step_long_name() {
  window_frame
  point_at $((left + 40)) $((top + $(row_of "Wilhelmina Featherstonehaugh-Brown") * row_height + row_height / 2))
  shoot 08-long-name 2
}

# The list floats beside the window the user works in: its tooltips show
# while another window is the active one.
step_tip_elsewhere() {
  keys_to_main_window ctrl+comma
  wait_for 10 xdotool search --onlyvisible --name '^Preferences$'
  xdotool windowactivate --sync "$(xdotool search --onlyvisible --name '^Preferences$' | head -n 1)"
  window_frame
  point_at $((left + 40)) $((top + $(row_of "Wilhelmina Featherstonehaugh-Brown") * row_height + row_height / 2))
  shoot 08-long-name-inactive 2
  xdotool key Escape
  wait_for 10 sh -c "! xdotool search --onlyvisible --name '^Preferences$'"
}

# Cancelled, the dialog leaves the program running.
step_confirm_quit() {
  keys_to_main_window ctrl+q
  wait_for 10 xdotool search --onlyvisible --name '^Confirm Quit$'
  shoot 07-confirm-quit 0.5
  xdotool key Escape
}

# Help on a computer without a web browser: the window that says so comes
# at once, where xdg-open (when installed) would say it only after trying
# every way it knows; the seconds it took are printed.
step_no_browser() {
  local start
  start=$(date +%s.%N)
  keys_to_main_window ctrl+question
  wait_for 30 sh -c "xdotool search --onlyvisible --name '^Velloq!$' | grep -vx $window | grep -q ."
  awk -v from="$start" -v to="$(date +%s.%N)" 'BEGIN { printf "the window came %.1f s after the keys\n", to - from }'
  shoot 12-no-browser 0.5
  xdotool key Return
}

# The gallery shows each window with sample data and grabs it. The program
# goes first: its main window stays on top of the others.
step_gallery() {
  kill "$program" 2>/dev/null || true
  wait "$program" 2>/dev/null || true
  mkdir -p "$out/gallery"
  VELLOQ_SHOTS_DIR="$out/gallery" QT_QPA_PLATFORM=xcb "$build/tests/screenshotgallery" \
    >"$scratch/gallery.out" 2>&1 || { cat "$scratch/gallery.out" >&2; return 1; }
  ls "$out/gallery"/*.png
}

start_display
start_peers
start_program
for step in ${SCREENSHOT_STEPS:-step_names step_pulsing step_long_name step_tip_elsewhere step_menu step_about step_parked step_popped_out
  step_preferences step_port_alert step_confirm_quit step_no_browser step_edge_menu step_just_hide step_gallery}; do
  "$step"
done
sleep "${SCREENSHOT_HOLD:-0}"

