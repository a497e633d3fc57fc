#!/bin/sh
# The discovery library exports its facade class and nothing else.
# Usage: exports_check.sh <library>
lib=$1 class=TaviScoutnet
syms=$(nm -D --defined-only "$lib" | awk '{print $3}')
facade=$(printf '%s\n' "$syms" | grep -c "^_ZN${#class}${class}")
others=$(printf '%s\n' "$syms" | grep -v "^_ZN${#class}${class}" | grep -v '^$')
if [ -n "$others" ]; then
  echo "$lib exports more than $class:"; echo "$others"; exit 1
fi
# Constructor and destructor count twice (C1/C2, D1/D2): 12 symbols in all.
[ "$facade" -eq 12 ] || { echo "$lib: $facade facade symbols, 12 expected"; exit 1; }
echo "$lib: $facade facade symbols, nothing else"
