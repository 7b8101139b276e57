#!/usr/bin/env bash
# Fails when a source file includes a header of a later layer. The layers,
# in order; each may use only itself and those before it:
#   core -> numerics -> system -> formats -> input -> air -> exposure -> dose
#   -> results -> report -> run -> batch -> workbench -> app
# (CMakeLists.txt builds one library per layer from the same list).
# tests/<layer> and bench/ may use every layer.
set -euo pipefail
cd "$(dirname "$0")/.."
layers=(core numerics system formats input air exposure dose results report run batch workbench app)
rank() { local i; for i in "${!layers[@]}"; do [[ ${layers[$i]} == "$1" ]] && { echo "$i"; return; }; done; echo -1; }
bad=0
for dir in src/*/; do
  layer=$(basename "$dir")
  own=$(rank "$layer")
  if (( own < 0 )); then echo "src/$layer: not a known layer (${layers[*]})"; bad=1; continue; fi
  while IFS=: read -r file line text; do
    inc=$(sed -E 's@.*#include "([a-z_]+)/.*@\1@' <<<"$text")
    r=$(rank "$inc")
    if (( r < 0 )); then
      echo "$file:$line: includes from '$inc', which is not a layer"; bad=1
    elif (( r > own )); then
      echo "$file:$line: layer '$layer' includes '$inc', a later layer ($text)"; bad=1
    fi
  done < <(grep -n -E '^[[:space:]]*#[[:space:]]*include[[:space:]]+"[a-z_]+/' -r "$dir" || true)
done
if (( bad )); then echo "layer check failed"; exit 1; fi
echo "layer check passed"
