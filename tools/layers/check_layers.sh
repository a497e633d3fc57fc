#!/usr/bin/env bash
# Checks that the program's folders only look down:
#   core -> ui -> catalogue -> account, phone -> shell
# (account and phone may use catalogue, never each other), and that the
# updater uses only core. A header's include prefix names its layer
# (<tavi/ui/...> lives under app/ui), so an include's prefix is enough to
# tell where it points.
#
# Services without widgets (the folders in widget_free below) are shown
# by the program, never show anything themselves: their files include no
# Qt Widgets header, no <tavi/ui/...> header and no header of a folder
# whose build file links Qt6::Widgets (the wizard, the pages), and their
# build file links none of these.
#
# Usage: check_layers.sh <source root>; exits 1 and lists every offending
# line.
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

widget_free=(app/phone/proxy)

layers_ok=0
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
}' || layers_ok=1

# Headers (as included, "tavi/...") that belong to a folder linking widgets.
declare -A widget_header=()
while IFS= read -r build; do
  folder=${build%/CMakeLists.txt}
  [ -d "$folder/include" ] || continue
  while IFS= read -r header; do
    widget_header[${header#"$folder/include/"}]=1
  done < <(find "$folder/include" -type f -name '*.h')
done < <(find app -name CMakeLists.txt -type f -print0 2>/dev/null | xargs -0 -r grep -l 'Qt6::Widgets' || true)
qt_widgets='^(QtWidgets(/.*)?|Q(Widget|Dialog|DialogButtonBox|MessageBox|Application|MainWindow|Label|PushButton|AbstractButton|ToolButton|RadioButton|CheckBox|ComboBox|LineEdit|TextEdit|PlainTextEdit|TextBrowser|SpinBox|Slider|ProgressBar|FileDialog|InputDialog|Menu|MenuBar|ToolBar|StatusBar|SystemTrayIcon|Wizard|WizardPage|Frame|StackedWidget|TabWidget|ScrollArea|Splitter|GroupBox|Layout|BoxLayout|VBoxLayout|HBoxLayout|GridLayout|FormLayout|ListWidget|ListView|TreeWidget|TreeView|TableWidget|TableView|GraphicsView|Style|StyleOption|ToolTip|Desktop(Widget)?)([.]h)?)$'
include_line='^[[:space:]]*#[[:space:]]*include[[:space:]]*[<"]([^>"]+)[>"]'

widget_ok=0
for folder in "${widget_free[@]}"; do
  [ -d "$folder" ] || continue
  while IFS= read -r hit; do
    text=${hit#*:*:}
    [[ $text =~ $include_line ]] || continue
    header=${BASH_REMATCH[1]}
    why=""
    if [[ $header =~ $qt_widgets ]]; then
      why="a Qt Widgets header"
    elif [[ $header == tavi/ui/* ]]; then
      why="a header of the widgets layer"
    elif [[ -n ${widget_header[$header]:-} ]]; then
      why="a header of a folder that links widgets"
    fi
    if [ -n "$why" ]; then
      echo "${hit%%:*}: $folder shows nothing itself, yet includes $why ($text)"
      widget_ok=1
    fi
  done < <(sources "$folder" | tr '\n' '\0' | xargs -0 -r grep -nE '^[[:space:]]*#[[:space:]]*include' /dev/null || true)
  if [ -f "$folder/CMakeLists.txt" ]; then
    while IFS= read -r hit; do
      echo "$folder/CMakeLists.txt:$hit: $folder links widgets"
      widget_ok=1
    done < <(grep -nE 'Qt6::Widgets|tavi::(ui_[A-Za-z_]*|widgets|phonewizard|phoneui)\b' "$folder/CMakeLists.txt" || true)
  fi
done
if [ $widget_ok -eq 0 ]; then echo "layers: the services without widgets include and link none"; fi
[ $layers_ok -eq 0 ] && [ $widget_ok -eq 0 ]
