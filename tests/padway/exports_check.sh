#!/bin/sh
# A library exports exactly the symbols it is meant to and nothing else.
# Usage: exports_check.sh <library> <pattern> <count>
#   every defined dynamic symbol must match the extended regex <pattern>,
#   and there must be <count> of them.
lib=$1 pattern=$2 count=$3
syms=$(nm -D --defined-only "$lib" | awk '{print $3}' | grep -v '^$')
others=$(printf '%s\n' "$syms" | grep -Ev "$pattern")
if [ -n "$others" ]; then
  echo "$lib exports more than $pattern:"; echo "$others"; exit 1
fi
n=$(printf '%s\n' "$syms" | grep -Ec "$pattern")
[ "$n" -eq "$count" ] || { echo "$lib: $n symbols, $count expected"; printf '%s\n' "$syms"; exit 1; }
echo "$lib: $n symbols, nothing else"
