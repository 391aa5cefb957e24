#!/usr/bin/env bash
# Runs CMD... on a private session bus with fresh per-user folders (see
# bus.sh) and returns its exit status; the bus is stopped afterwards.
#   bash tests/integration/lib/with_bus.sh build/tests/some_test --gtest_brief=1
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/bus.sh"
orv_bus_start
status=0
"$@" || status=$?
exit "$status"
