#!/bin/sh
# A player library exports its facade class and nothing else.
# Usage: exports_check.sh <library> <class>
lib=$1 class=$2
syms=$(nm -D --defined-only "$lib" | awk '{print $3}')
facade=$(printf '%s\n' "$syms" | grep -c "^_ZN${#class}${class}")
others=$(printf '%s\n' "$syms" | grep -v "^_ZN${#class}${class}" | grep -v '^$')
if [ -n "$others" ]; then
  echo "$lib exports more than $class:"; echo "$others"; exit 1
fi
# Constructors and destructors count twice (C1/C2, D1/D2): 28 symbols in all.
[ "$facade" -eq 28 ] || { echo "$lib: $facade facade symbols, 28 expected"; exit 1; }
echo "$lib: $facade facade symbols, nothing else"
