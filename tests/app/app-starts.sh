#!/usr/bin/env bash
# Starts the app and waits for its "palvox KQ" window to be mapped at 920x640.
set -u
app="$1"
"$app" >"$KQ_SERVICES_ROOT/app.log" 2>&1 &
pid=$!
trap 'kill $pid 2>/dev/null; wait $pid 2>/dev/null' EXIT
# Generous: an ASan build starting on a loaded machine can take a while.
for _ in $(seq 1 1000); do
  if ! kill -0 $pid 2>/dev/null; then
    echo "the app exited early"; cat "$KQ_SERVICES_ROOT/app.log"; exit 1
  fi
  # The toplevel may show at 1x1 before it is mapped at its size.
  if xwininfo -root -tree 2>/dev/null | grep '"palvox KQ"' | grep -q ' 920x640'; then
    exit 0
  fi
  sleep 0.1
done
echo "no 920x640 window"; xwininfo -root -tree | grep palvox; cat "$KQ_SERVICES_ROOT/app.log"; exit 1
