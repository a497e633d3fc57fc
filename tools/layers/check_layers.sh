#!/usr/bin/env bash
# Checks that the program's folders only look down:
#   core -> ui -> catalogue -> account, phone -> shell
# (account and phone may use catalogue, never each other), and that the
# updater uses only core. A header's include prefix names its layer
# (<tavi/ui/...> lives under app/ui), so an include's prefix is enough to
# tell where it points. Usage: check_layers.sh <source root>; exits 1 and
# lists every offending line.
set -euo pipefail
root=${1:?usage: check_layers.sh <source root>}
cd "$root"

# What each folder may include from tavi/<prefix>/.
declare -A allowed=(
  [core]="core"
  [ui]="core ui"
  [catalogue]="core ui catalogue"
  [account]="core ui catalogue account"
  [phone]="core ui catalogue phone"
  [shell]="core ui catalogue account phone shell"
  [updater]="core"
)

failures=0
fail() {
  echo "$1"
  failures=$((failures + 1))
}

check_folder() {  # <folder> <layer>
  local folder=$1 layer=$2 file line prefix
  [ -d "$folder" ] || return 0
  while IFS= read -r -d '' file; do
    # A public header sits under its own layer's prefix.
    case $file in
      */include/tavi/*)
        prefix=${file#*/include/tavi/}
        prefix=${prefix%%/*}
        [ "$prefix" = "$layer" ] || fail "$file: header of $layer under the prefix tavi/$prefix"
        ;;
    esac
    while IFS= read -r line; do
      prefix=$(sed -E 's@^[0-9]+:[[:space:]]*#[[:space:]]*include[[:space:]]*[<"]tavi/([A-Za-z_]+)/.*@\1@' <<<"$line")
      [[ " ${allowed[$layer]} " == *" $prefix "* ]] ||
        fail "$file:${line%%:*}: $layer includes tavi/$prefix (${line#*:})"
    done < <(grep -nE '^[[:space:]]*#[[:space:]]*include[[:space:]]*[<"]tavi/' "$file" || true)
    # A quoted include never climbs out of its folder.
    while IFS= read -r line; do
      fail "$file:${line%%:*}: relative include out of the folder (${line#*:})"
    done < <(grep -nE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"[^"]*\.\./' "$file" || true)
  done < <(find "$folder" -type f \( -name '*.h' -o -name '*.hpp' -o -name '*.cpp' -o -name '*.cc' \) -print0)
}

[ -d app ] || { echo "no app/ folder under $root"; exit 2; }
for folder in app/*/; do
  layer=$(basename "$folder")
  if [ -z "${allowed[$layer]+set}" ]; then
    fail "$folder: a folder the layer list does not know"
    continue
  fi
  check_folder "$folder" "$layer"
done
check_folder updater updater

# The libraries below the program never include its headers.
for folder in platform palmhub padway modules discovery; do
  [ -d "$folder" ] || continue
  while IFS= read -r line; do
    fail "$line: a library below the program includes it"
  done < <(grep -rnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*[<"]tavi/' "$folder" || true)
done

if [ "$failures" -gt 0 ]; then
  echo "$failures include(s) against the layers"
  exit 1
fi
echo "layers: every include looks down"
