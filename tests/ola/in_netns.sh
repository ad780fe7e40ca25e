#!/bin/sh
# in_netns.sh COMMAND...: runs COMMAND in a network namespace of its own with
# only loopback up, so that nothing it starts (olad broadcasts) reaches a real
# network. The namespace is removed afterwards. A test program asked for the
# list of its tests starts nothing: that runs as it is (the build asks, as
# any user).
[ "${2:-}" = --gtest_list_tests ] && exec "$@"
ns="kelvaro-test-$$"
ip netns add "$ns" || { echo "cannot create a network namespace (needs root and iproute2)" >&2; exit 1; }
trap 'ip netns delete "$ns"' EXIT INT TERM
ip netns exec "$ns" ip link set lo up || exit 1
ip netns exec "$ns" "$@"
