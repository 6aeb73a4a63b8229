#!/usr/bin/env bash
# The standalone app opens its window, closes through its own close button, exits 0 and
# leaves its settings file with the plug-in state and the window position.
set -euo pipefail
app=$1
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
export HOME=$home

"$app" >"$home/app.log" 2>&1 &
pid=$!

window=
for _ in $(seq 1 100); do
  window=$(xdotool search --name "Quince Lantern Cloister" 2>/dev/null | head -n 1) && [ -n "$window" ] && break
  sleep 0.2
done
[ -n "$window" ] || { echo "no window appeared"; kill "$pid"; exit 1; }
sleep 1

# The close button sits at the right end of the title bar the app draws itself.
eval "$(xdotool getwindowgeometry --shell "$window")"
xdotool mousemove $((X + WIDTH - 18)) $((Y + 14)) click 1

for _ in $(seq 1 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.2; done
if kill -0 "$pid" 2>/dev/null; then echo "app did not quit"; kill "$pid"; exit 1; fi
wait "$pid" || { echo "app exited with $?"; cat "$home/app.log"; exit 1; }

settings="$home/.config/Quince Lantern Cloister.settings"
for key in filterState windowX windowY audioSetup; do
  grep -q "name=\"$key\"" "$settings" || { echo "settings file lacks $key"; cat "$settings"; exit 1; }
done
echo "standalone quit cleanly and saved its settings"
