#!/bin/sh
# in_two_netns.sh COMMAND...: a lighting desk's machine and Kelvaro's, each a
# network namespace of the test's own, joined by a virtual cable (veth):
#   desk:    veth-desk    10.99.0.1/24
#   Kelvaro: veth-kelvaro 10.99.0.2/24
# with multicast routed over the cable. COMMAND runs in Kelvaro's namespace;
# KELVARO_DESK_NETNS names the desk's, for `ip netns exec`. Nothing reaches a
# real network. Both namespaces are removed afterwards.
desk="kelvaro-desk-$$"
host="kelvaro-host-$$"
ip netns add "$desk" || { echo "cannot create a network namespace (needs root and iproute2)" >&2; exit 1; }
if ! ip netns add "$host"; then
  ip netns delete "$desk"
  exit 1
fi
trap 'ip netns delete "$desk"; ip netns delete "$host"' EXIT INT TERM
ip link add veth-desk netns "$desk" type veth peer name veth-kelvaro netns "$host" || exit 1
ip -n "$desk" addr add 10.99.0.1/24 brd + dev veth-desk || exit 1
ip -n "$host" addr add 10.99.0.2/24 brd + dev veth-kelvaro || exit 1
for pair in "$desk veth-desk" "$host veth-kelvaro"; do
  ns=${pair% *}
  link=${pair#* }
  ip -n "$ns" link set lo up || exit 1
  ip -n "$ns" link set "$link" up || exit 1
  ip -n "$ns" route add 224.0.0.0/4 dev "$link" || exit 1
done
KELVARO_DESK_NETNS="$desk" ip netns exec "$host" "$@"
