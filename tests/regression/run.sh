#!/usr/bin/env bash
# Runs regression cases with a program and compares their outputs with the
# expected ones.
#
#   run.sh BINARY [--update] [--exact] [CASE...]
#
# Each case is a folder beside this script holding Inputs/ (its input tables),
# args (the command line after --inputs and --outputs), expected/ (the outputs
# folder of a run) and, when the run is to end with another status than 0,
# exit_status. Without CASE, every case runs. A case runs into a temporary
# folder, which is removed when it matches and kept (its path printed) when not.
#
# --exact: no tolerance at all, not even for the values computed through the ODE
#          integrator (see TOLERANCES in compare.py).
# --update: a deliberate change of the outputs: the expected files that differ
#          are replaced by the produced ones (those that match stay untouched),
#          and what changed is listed. Review it with `git diff --stat` and commit
#          it with the change that caused it.
set -u
here=$(cd "$(dirname "$0")" && pwd)
python=/usr/bin/python3  # Debian's, with python3-openpyxl

usage() { sed -n '4,5p' "$0" | sed 's/^# *//' >&2; exit 2; }
[ $# -ge 1 ] || usage
binary=$1; shift
case $binary in /*) ;; *) binary=$PWD/$binary ;; esac
[ -x "$binary" ] || { echo "run.sh: $binary is not a program" >&2; exit 2; }

update=no; compare_flags=(); cases=()
for a in "$@"; do
  case $a in
    --update) update=yes; compare_flags+=(--update) ;;
    --exact) compare_flags+=(--exact) ;;
    -*) usage ;;
    *) cases+=("$a") ;;
  esac
done
if [ ${#cases[@]} -eq 0 ]; then
  for d in "$here"/*/; do [ -f "$d/args" ] && cases+=("$(basename "$d")"); done
fi

failed=()
for c in "${cases[@]}"; do
  dir=$here/$c
  [ -f "$dir/args" ] || { echo "run.sh: no case $c (no $dir/args)" >&2; exit 2; }
  read -r -a args < "$dir/args"
  want=0; [ -f "$dir/exit_status" ] && want=$(cat "$dir/exit_status")
  work=$(mktemp -d "${TMPDIR:-/tmp}/duv_regression_$c.XXXXXX")
  start=$(date +%s.%N)
  (cd "$work" && "$binary" --inputs "$dir/Inputs" --outputs "$work/out" --progress never \
     "${args[@]}" >stdout.txt 2>stderr.txt)
  status=$?
  seconds=$(awk -v s="$start" -v e="$(date +%s.%N)" 'BEGIN { printf "%.1f", e - s }')
  echo "== $c: duv_runner_multi ${args[*]} (exit status $status, ${seconds} s)"
  ok=yes
  if [ "$update" = yes ]; then
    if [ "$status" != "$want" ]; then
      echo "exit status: was $want, now $status"
      if [ "$status" = 0 ]; then rm -f "$dir/exit_status"; else echo "$status" > "$dir/exit_status"; fi
    fi
  elif [ "$status" != "$want" ]; then
    echo "exit status: expected $want, got $status; stderr:"
    sed 's/^/    /' "$work/stderr.txt"
    ok=no
  fi
  mkdir -p "$work/out"
  "$python" "$here/compare.py" "$dir/expected" "$work/out" "${compare_flags[@]}" || ok=no
  if [ $ok = yes ]; then
    rm -rf "$work"
  else
    echo "$c: DIFFERS (outputs kept in $work/out, console in $work/stdout.txt and stderr.txt)"
    failed+=("$c")
  fi
done

if [ ${#failed[@]} -gt 0 ]; then
  echo "regression cases that differ: ${failed[*]}"
  exit 1
fi
[ "$update" = yes ] && echo "expected outputs updated: review them with git diff --stat $here"
exit 0
