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
[ -d app ] || { echo "no app/ folder under $root"; exit 2; }

sources() {  # <folder>...: the C++ files below them
  find "$@" -type f \( -name '*.h' -o -name '*.hpp' -o -name '*.cpp' -o -name '*.cc' \) 2>/dev/null
}

libraries=()
for folder in platform palmhub padway modules discovery; do
  [ -d "$folder" ] && libraries+=("$folder")
done

{
  # Every file of the program and the updater, so that headers are checked
  # for their place even without includes.
  sources app updater | sed 's/^/FILE /'
  sources app updater | tr '\n' '\0' | xargs -0 -r grep -nE \
    '^[[:space:]]*#[[:space:]]*include[[:space:]]*([<"]tavi/|"[^"]*\.\./)' /dev/null || true
  if [ ${#libraries[@]} -gt 0 ]; then
    sources "${libraries[@]}" | tr '\n' '\0' | xargs -0 -r grep -nE \
      '^[[:space:]]*#[[:space:]]*include[[:space:]]*[<"]tavi/' /dev/null || true
  fi
} | awk '
BEGIN {
  allowed["core"] = " core "
  allowed["ui"] = " core ui "
  allowed["catalogue"] = " core ui catalogue "
  allowed["account"] = " core ui catalogue account "
  allowed["phone"] = " core ui catalogue phone "
  allowed["shell"] = " core ui catalogue account phone shell "
  allowed["updater"] = " core "
  failures = 0
}
function layer_of(path,   parts) {
  split(path, parts, "/")
  if (parts[1] == "app") return parts[2]
  if (parts[1] == "updater") return "updater"
  return ""
}
function fail(text) { print text; failures++ }
/^FILE / {
  path = substr($0, 6)
  layer = layer_of(path)
  if (layer != "updater" && !(layer in allowed)) {
    if (!(layer in unknown)) fail("app/" layer "/: a folder the layer list does not know")
    unknown[layer] = 1
    next
  }
  if (match(path, /\/include\/tavi\/[A-Za-z_]+\//)) {
    prefix = substr(path, RSTART + 14, RLENGTH - 15)
    if (prefix != layer) fail(path ": header of " layer " under the prefix tavi/" prefix)
  }
  next
}
{
  # path:line:text
  first = index($0, ":"); path = substr($0, 1, first - 1)
  rest = substr($0, first + 1); second = index(rest, ":")
  line = substr(rest, 1, second - 1); text = substr(rest, second + 1)
  layer = layer_of(path)
  if (layer == "") { fail(path ":" line ": a library below the program includes it (" text ")"); next }
  if (!(layer in allowed)) next
  if (text ~ /"[^"]*\.\.\//) { fail(path ":" line ": relative include out of the folder (" text ")"); next }
  if (match(text, /tavi\/[A-Za-z_]+\//)) {
    prefix = substr(text, RSTART + 5, RLENGTH - 6)
    if (index(allowed[layer], " " prefix " ") == 0)
      fail(path ":" line ": " layer " includes tavi/" prefix " (" text ")")
  }
}
END {
  if (failures > 0) { print failures " include(s) against the layers"; exit 1 }
  print "layers: every include looks down"
}'
