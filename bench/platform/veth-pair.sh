# Sourced by the live benchmarks: two network namespaces joined by a veth pair, va
# (10.77.0.1) in $a and vb (10.77.0.2) in $b, IPv6 off. Needs root. Remove them with
# remove_veth_pair (the caller's EXIT trap).
a="ombrix-bench-a-$$"
b="ombrix-bench-b-$$"

make_veth_pair() {
  ip netns add "$a"
  ip netns add "$b"
  ip link add "va$$" type veth peer name "vb$$"
  ip link set "va$$" netns "$a" name va
  ip link set "vb$$" netns "$b" name vb
  ip -n "$a" addr add 10.77.0.1/24 dev va
  ip -n "$b" addr add 10.77.0.2/24 dev vb
  ip -n "$a" link set va up
  ip -n "$b" link set vb up
  ip netns exec "$a" sysctl -qw net.ipv6.conf.all.disable_ipv6=1
  ip netns exec "$b" sysctl -qw net.ipv6.conf.all.disable_ipv6=1
}

remove_veth_pair() {
  ip netns del "$a" 2>/dev/null || true
  ip netns del "$b" 2>/dev/null || true
}
