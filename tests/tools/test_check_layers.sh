#!/usr/bin/env bash
# The layer check: passes on a tree that looks down only, and fails on each
# planted include that points up or sideways.
set -uo pipefail
check=${1:?usage: test_check_layers.sh <check_layers.sh>}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# A small tree that keeps to the layers.
base() {
  rm -rf "$work/tree"
  mkdir -p "$work/tree"/{app/{core,ui,catalogue,account,phone,shell}/src,updater/src,palmhub/src}
  local t=$work/tree
  echo '#include <tavi/core/a.h>' >"$t/app/core/src/a.cpp"
  printf '#include <tavi/core/a.h>\n#include <tavi/ui/b.h>\n' >"$t/app/ui/src/b.cpp"
  printf '#include <tavi/ui/b.h>\n#include <tavi/catalogue/c.h>\n' >"$t/app/catalogue/src/c.cpp"
  printf '#include <tavi/catalogue/c.h>\n#include "local.h"\n' >"$t/app/account/src/d.cpp"
  echo '#include <tavi/catalogue/c.h>' >"$t/app/phone/src/e.cpp"
  printf '#include <tavi/account/d.h>\n#include <tavi/phone/e.h>\n#include <tavi/shell/f.h>\n' >"$t/app/shell/src/f.cpp"
  echo '#include <tavi/core/a.h>' >"$t/updater/src/g.cpp"
  echo '#include <platform/xml.h>' >"$t/palmhub/src/h.cpp"
  mkdir -p "$t/app/ui/include/tavi/ui" && echo '#pragma once' >"$t/app/ui/include/tavi/ui/b.h"
  # The phone proxy, a service without widgets, beside the wizard, which
  # links them; other phone folders may use widgets.
  mkdir -p "$t/app/phone/proxy/src" "$t/app/phone/wizard/include/tavi/phone" "$t/app/phone/ui/src"
  printf '#include <QTimer>\n#include <tavi/phone/e.h>\n#include <tavi/core/a.h>\n' >"$t/app/phone/proxy/src/p.cpp"
  echo 'tavi_add_qt_library(tavi_phoneproxy PUBLIC tavi::core Qt6::Core)' >"$t/app/phone/proxy/CMakeLists.txt"
  echo 'tavi_add_qt_library(tavi_phonewizard PUBLIC Qt6::Widgets)' >"$t/app/phone/wizard/CMakeLists.txt"
  echo '#pragma once' >"$t/app/phone/wizard/include/tavi/phone/wizarddlg.h"
  printf '#include <QWidget>\n#include <tavi/phone/wizarddlg.h>\n' >"$t/app/phone/ui/src/u.cpp"
}

failed=0
expect() {  # <pass|fail> <case> [file line]
  local want=$1 name=$2
  if [ $# -eq 4 ]; then
    mkdir -p "$(dirname "$work/tree/$3")"
    echo "$4" >>"$work/tree/$3"
  fi
  if bash "$check" "$work/tree" >"$work/out" 2>&1; then got=pass; else got=fail; fi
  if [ "$got" != "$want" ]; then
    echo "FAILED: $name: expected $want, got $got"
    cat "$work/out"
    failed=1
  else
    echo "ok: $name"
  fi
  base
}

base
expect pass "a tree that looks down"
expect fail "core includes ui" app/core/src/a.cpp '#include <tavi/ui/b.h>'
expect fail "ui includes catalogue" app/ui/src/b.cpp '#include <tavi/catalogue/c.h>'
expect fail "catalogue includes phone" app/catalogue/src/c.cpp '#include <tavi/phone/e.h>'
expect fail "account includes phone" app/account/src/d.cpp '#include <tavi/phone/e.h>'
expect fail "phone includes account" app/phone/src/e.cpp '#  include "tavi/account/d.h"'
expect fail "phone includes shell" app/phone/src/e.cpp '#include <tavi/shell/f.h>'
expect fail "updater includes ui" updater/src/g.cpp '#include <tavi/ui/b.h>'
expect fail "a library includes the program" palmhub/src/h.cpp '#include <tavi/core/a.h>'
expect fail "a relative include out of the folder" app/account/src/d.cpp '#include "../../phone/src/e.h"'
expect fail "a header under another layer's prefix" app/catalogue/include/tavi/ui/x.h '#pragma once'
expect fail "a folder the layers do not know" app/extra/src/x.cpp '#include <tavi/core/a.h>'
for planted in '#include <QWidget>' '#include <QDialog>' '#  include "QMessageBox"' '#include <QtWidgets/QLabel>' \
  '#include <tavi/ui/b.h>' '#include <tavi/phone/wizarddlg.h>'; do
  expect fail "the phone proxy includes a widget header: $planted" app/phone/proxy/src/p.cpp "$planted"
done
expect fail "the phone proxy's header includes a widget header" app/phone/proxy/include/tavi/phone/p.h \
  '#include <QWidget>'
expect fail "the phone proxy links widgets" app/phone/proxy/CMakeLists.txt 'target_link_libraries(x PRIVATE Qt6::Widgets)'
expect fail "the phone proxy links the wizard" app/phone/proxy/CMakeLists.txt 'target_link_libraries(x PRIVATE tavi::phonewizard)'
expect pass "the phone proxy takes Qt Core and Gui" app/phone/proxy/src/p.cpp '#include <QImage>'
exit $failed
