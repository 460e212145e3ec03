#!/usr/bin/env bash
# Test hosts on this machine: COUNT network namespaces, each a host with its own address and its
# own host name, joined by a bridge in a namespace of their own, so that nothing is added to the
# machine's own network. They share the machine's mounts, so any folder is a file system every
# host sees, as a shared file system would be.
#
#   test_hosts.sh COUNT COMMAND [ARGUMENT...]
#
# Runs COMMAND on the first host with, in its environment:
#   PLENWICK_TEST_HOSTS         the hosts' names, in order, separated by spaces
#   PLENWICK_TEST_HOSTS_SUBNET  their subnet (10.213.0.0/24), the only addresses they have
#   PLENWICK_TEST_HOSTS_AGENT   a program that runs a command on a host as ssh would:
#                               AGENT HOST COMMAND... (Open MPI's plm_rsh_agent)
#   PLENWICK_TEST_HOSTFILE      an Open MPI hostfile naming every host, with 64 slots each
#   PLENWICK_TEST_HOSTS_MPIRUN  mpirun over these hosts, over TCP on their subnet only
# The shell command PLENWICK_TEST_HOSTS_ON_ENTRY, when set, runs on each host before what is run
# there, in that host's own mount namespace (ip netns exec gives each entry one), with
# $host_number 1, 2, ...: a mount made there is seen by that host alone.
# and exits with its status. Everything is removed when it ends, however it ends (also after
# TERM, INT or HUP); namespaces that a run killed outright (KILL) left behind are removed by the
# next run. Exits 77, telling why on stderr, where the system refuses test hosts (not root, no
# network namespaces, no bridges, no veth pairs, no unshare).
set -uo pipefail

readonly kSkip=77
readonly kSubnet=10.213.0
readonly kPrefix=plwh

refuse() {
  echo "test hosts: $*" >&2
  exit "$kSkip"
}

[ "$#" -ge 2 ] || { echo "usage: $0 COUNT COMMAND [ARGUMENT...]" >&2; exit 2; }
count="$1"
shift
case "$count" in
[1-9] | [1-9][0-9]) ;;
*) echo "test hosts: COUNT must be 1 to 99, not '$count'" >&2; exit 2 ;;
esac

[ "$(id -u)" = 0 ] || refuse "not root: network namespaces need root"
command -v ip >/dev/null || refuse "no ip (iproute2)"
command -v unshare >/dev/null || refuse "no unshare (util-linux)"

# The namespaces of runs that were killed outright: their run's process is gone.
remove_stale() {
  local name pid
  for name in $(ip netns list 2>/dev/null | awk '{print $1}'); do
    case "$name" in
    "$kPrefix"[0-9]*-*) ;;
    *) continue ;;
    esac
    pid="${name#"$kPrefix"}"
    pid="${pid%%-*}"
    [ -d "/proc/$pid" ] && continue
    remove_namespace "$name"
  done
}

# Ends what still runs in a namespace (only processes started on a test host are there), then
# removes it.
remove_namespace() {
  local pids
  pids="$(ip netns pids "$1" 2>/dev/null)"
  # shellcheck disable=SC2086
  [ -n "$pids" ] && kill -KILL $pids 2>/dev/null
  ip netns delete "$1" 2>/dev/null
}

run="$kPrefix$$"
switch="$run-sw"
work=""
child=""
hosts=()

clean_up() {
  trap - EXIT INT TERM HUP
  [ -n "$child" ] && kill -TERM "$child" 2>/dev/null && wait "$child" 2>/dev/null
  local name
  for name in "${hosts[@]}"; do
    remove_namespace "$name"
  done
  remove_namespace "$switch"
  [ -n "$work" ] && rm -rf "$work"
}
trap 'clean_up; exit 129' HUP
trap 'clean_up; exit 130' INT
trap 'clean_up; exit 143' TERM
trap clean_up EXIT

remove_stale

ip netns add "$switch" 2>/dev/null || refuse "the kernel refuses a network namespace"
ip -n "$switch" link add br0 type bridge 2>/dev/null ||
  refuse "the kernel refuses a bridge (no bridge module?)"
ip -n "$switch" link set br0 up
ip -n "$switch" link set lo up

for ((host = 0; host < count; ++host)); do
  name="$run-$((host + 1))"
  ip netns add "$name" || refuse "the kernel refuses a network namespace"
  hosts+=("$name")
  ip -n "$switch" link add "p$host" type veth peer name eth0 netns "$name" 2>/dev/null ||
    refuse "the kernel refuses a veth pair"
  ip -n "$switch" link set "p$host" master br0 up
  ip -n "$name" link set lo up
  ip -n "$name" addr add "$kSubnet.$((host + 1))/24" dev eth0
  ip -n "$name" link set eth0 up
  # IPv4 on the subnet only: no IPv6 link-local addresses.
  ip netns exec "$name" sysctl -q -w net.ipv6.conf.all.disable_ipv6=1 2>/dev/null
done

work="$(mktemp -d "${TMPDIR:-/tmp}/$run.XXXXXX")"
agent="$work/agent"
# Enters the host's network namespace and a host name of its own (every namespace has the
# machine's name otherwise), runs PLENWICK_TEST_HOSTS_ON_ENTRY there, then runs the command as a
# remote shell would: its words joined, through sh. Open MPI calls it as AGENT HOST COMMAND...
cat >"$agent" <<'EOF2'
#!/bin/sh
while [ "$#" -gt 0 ]; do
  case "$1" in
  -*) shift ;;
  *) break ;;
  esac
done
host="$1"
shift
exec ip netns exec "$host" unshare --uts sh -c \
  'hostname "$1" && host_number="${1##*-}" && shift && eval "${PLENWICK_TEST_HOSTS_ON_ENTRY:-:}" &&
   exec sh -c "$*"' sh "$host" "$@"
EOF2
mpirun="$work/mpirun"
# mpirun over the hosts, over TCP on their subnet only: no shared memory between processes, no
# other network, no tree of daemons launching daemons (each is started from the first host).
cat >"$mpirun" <<EOF2
#!/bin/sh
exec mpirun --hostfile "$work/hostfile" --mca plm_rsh_agent "$agent" \\
  --mca plm_rsh_no_tree_spawn 1 --mca pml ob1 --mca btl tcp,self \\
  --mca btl_tcp_if_include $kSubnet.0/24 --mca oob_tcp_if_include $kSubnet.0/24 "\$@"
EOF2
chmod +x "$mpirun"
chmod +x "$agent"
for name in "${hosts[@]}"; do
  echo "$name slots=64"
done >"$work/hostfile"

export PLENWICK_TEST_HOSTS="${hosts[*]}"
export PLENWICK_TEST_HOSTS_SUBNET="$kSubnet.0/24"
export PLENWICK_TEST_HOSTS_AGENT="$agent"
export PLENWICK_TEST_HOSTFILE="$work/hostfile"
export PLENWICK_TEST_HOSTS_MPIRUN="$mpirun"

# The command itself on the first host, its words as they are.
ip netns exec "${hosts[0]}" unshare --uts sh -c \
  'hostname "$1" && host_number=1 && shift && eval "${PLENWICK_TEST_HOSTS_ON_ENTRY:-:}" &&
   exec "$@"' sh "${hosts[0]}" "$@" &
child=$!
wait "$child"
status=$?
child=""
exit "$status"
