#!/usr/bin/env bash
# Compiler launcher for test code (see talvo_test_code in cmake/TalvoTesting.cmake):
#   test_cxx.sh COMPILER [LAUNCHER ...] -- PROJECT_COMPILER ARGUMENTS...
# runs ARGUMENTS with COMPILER in place of the project's compiler, behind LAUNCHER.
set -e
compiler=$1
shift
launcher=()
while (($#)) && [ "$1" != "--" ]; do
  launcher+=("$1")
  shift
done
shift 2
# A precompiled header is made with `-include` of its own header, and clang takes an existing
# header.gch for that include: an old one would be read (or refused as out of date) while the
# new one is made from it. So the old one goes first.
args=("$@")
for ((i = 0; i + 1 < ${#args[@]}; i++)); do
  if [ "${args[i]}" = "-o" ] && [[ "${args[i + 1]}" == *.gch ]]; then
    rm -f "${args[i + 1]}"
  fi
done
exec "${launcher[@]}" "$compiler" "$@"
