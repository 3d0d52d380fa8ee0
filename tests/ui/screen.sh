# What the window tests share: a private X server and the checks of a screenshot. Sourced.
readonly width=1280 height=800 centre=550
readonly bottom_colour=F0952A top_colour=F4B366 tolerance=3

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# The Wine prefix of the window tests: $WINEPREFIX, or one made in the folder $1 by
# tools/wine-prefix.sh ($repo is the repository); Wine's own messages and its browser parts off.
use_wine_prefix() {
  export WINEPREFIX=${WINEPREFIX:-"$1/wine-prefix"}
  "$repo/tools/wine-prefix.sh" "$WINEPREFIX"
  export WINEDEBUG=-all
  export WINEDLLOVERRIDES="mscoree,mshtml="
}

# Starts Xvfb on the first free display from :91 on; sets xvfb_pid and DISPLAY.
start_display() {
  local log=$1 number display=
  for number in $(seq 91 130); do
    [[ -e "/tmp/.X11-unix/X$number" || -e "/tmp/.X$number-lock" ]] && continue
    Xvfb ":$number" -screen 0 "${width}x${height}x24" -nolisten tcp >"$log" 2>&1 &
    xvfb_pid=$!
    for _ in $(seq 50); do
      [[ -e "/tmp/.X11-unix/X$number" ]] && break
      kill -0 "$xvfb_pid" 2>/dev/null || break
      sleep 0.1
    done
    if kill -0 "$xvfb_pid" 2>/dev/null && [[ -e "/tmp/.X11-unix/X$number" ]]; then
      display=":$number"
      break
    fi
    wait "$xvfb_pid" 2>/dev/null || true
    xvfb_pid=
  done
  [[ -n "$display" ]] || fail "no X server could be started on :91 to :130"
  export DISPLAY=$display
}

# "#RRGGBB" of one pixel.
pixel() {
  convert "$1" -crop "1x1+$2+$3" +repage -depth 8 -format '%[hex:p{0,0}]' info: | cut -c1-6
}

# Whether two "RRGGBB" colours differ by at most the tolerance in every channel.
near() {
  local a=$1 b=$2 i
  for i in 0 2 4; do
    local d=$((16#${a:i:2} - 16#${b:i:2}))
    ((d >= -tolerance && d <= tolerance)) || return 1
  done
}

# Prints what is wrong with the size and the background of a screenshot, nothing when they are
# as the window draws them.
frame_problems() {
  local shot=$1 size top bottom
  size=$(identify -format '%wx%h' "$shot")
  if [[ "$size" != "${width}x${height}" ]]; then
    echo "the screen is $size, not ${width}x${height}"
    return
  fi
  top=$(pixel "$shot" 4 0)
  bottom=$(pixel "$shot" 4 $((height - 1)))
  near "$top" "$top_colour" || echo "the top row is #$top, not #$top_colour"
  near "$bottom" "$bottom_colour" || echo "the bottom row is #$bottom, not #$bottom_colour"
}

# How many near-white pixels the page area holds (labels, buttons, text are drawn in them).
light_pixels() {
  convert "$1" -crop "${centre}x${centre}+$(((width - centre) / 2))+$(((height - centre) / 2))" \
    +repage -channel RGB -separate -evaluate-sequence min -threshold 93.9% \
    -format '%[fx:round(mean*w*h)]' info:
}
