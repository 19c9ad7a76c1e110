#!/usr/bin/env bash
# The test run both legs make (lodestar_ctest) on a folder that holds one passing test: a selection
# that matches it passes, one that matches nothing must fail instead of passing empty.
#   lodestar_ctest_test.sh <repository root>
set -uo pipefail
source "$1/scripts/lib/common.sh"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
printf 'add_test(Present.Passes "%s")\n' "$(command -v true)" >"$work/CTestTestfile.cmake"
LODESTAR_JOBS=1

failed=0
if ! lodestar_ctest "$work" -R Present >"$work/present.log" 2>&1; then
    echo "a run that selects a passing test failed:"
    cat "$work/present.log"
    failed=1
fi
if lodestar_ctest "$work" -R NoSuchTest >"$work/none.log" 2>&1; then
    echo "a run that selects no test passed:"
    cat "$work/none.log"
    failed=1
elif ! grep -q "No tests were found" "$work/none.log"; then
    echo "a run that selects no test failed for another reason:"
    cat "$work/none.log"
    failed=1
fi
exit $failed
