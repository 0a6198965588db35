#!/usr/bin/env bash
# The checker over a small tree that breaks each rule once, beside files
# that keep them: it must name exactly those faults and fail.
#   fixture_test.sh CHECKER
set -u
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
out=$("$1" "$here/fixture")
rc=$?
if [ $rc -ne 1 ]; then
    echo "the checker exited $rc over the fixture, not 1"
    exit 1
fi
diff -u "$here/expected.txt" <(printf '%s\n' "$out") || exit 1
echo "every fault found, nothing else"
