#!/usr/bin/env bash
# Runs every command of the README's "Setting up your own analysis" as
# written, in a scratch folder laid out as the checkout (examples/, scripts/
# and build/release/duv_runner_multi), and checks what they should leave.
#   tests/docs/readme_commands.sh PROGRAM SOURCE_DIR
set -euo pipefail
program=$1
src=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
ln -s "$src/examples" "$work/examples"
ln -s "$src/scripts" "$work/scripts"
mkdir -p "$work/build/release"
ln -s "$program" "$work/build/release/duv_runner_multi"

# The indented lines of the section, a line ending in a backslash joined
# with the next.
awk '/^## /{on = ($0 == "## Setting up your own analysis")} on && /^    /{print substr($0, 5)}' \
  "$src/README.md" | sed -e ':a' -e '/\\$/N; s/\\\n//; ta' > "$work/commands.sh"
n=$(wc -l < "$work/commands.sh")
if (( n < 8 )); then
  echo "only $n commands found in the README's section"; cat "$work/commands.sh"; exit 1
fi
cd "$work"
while IFS= read -r cmd; do
  echo "\$ $cmd"
  if ! bash -euo pipefail -c "$cmd" > out.txt 2>&1; then
    cat out.txt; echo "failed: $cmd"; exit 1
  fi
  # --check must find the edited inputs clean.
  if [[ $cmd == *--check* ]] && ! tail -1 out.txt | grep -q ' 0 with problems, 0 warnings$'; then
    cat out.txt; echo "not clean: $cmd"; exit 1
  fi
done < commands.sh

for f in my_product/DUV_Results_Analysis_ID_1.xlsx my_product/DUV_Report.html \
         my_product/DUV_Report_Analysis_ID_1.html my_article/DUV_Results_Analysis_ID_2.xlsx \
         my_article/DUV_Report.html; do
  [[ -s $f ]] || { echo "missing: $f"; exit 1; }
done
# The edits reached the run: the new names and values are on the pages.
grep -q 'Tile cleaner, bathroom' my_product/DUV_Report_Analysis_ID_1.html
grep -q '<th>Weight fraction (WF)</th><td>0.02</td>' my_product/DUV_Report_Analysis_ID_1.html
grep -q 'Wallpaper, living room' my_article/DUV_Report_Analysis_ID_2.html
echo "README walkthrough: $n commands ran"
