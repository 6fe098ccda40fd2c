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
exec "${launcher[@]}" "$compiler" "$@"
