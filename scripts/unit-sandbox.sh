#!/usr/bin/env bash
# Runs a systemd unit's ExecStart as systemd would, under the unit's own
# sandbox, on a machine where systemd is not PID 1 (CI, containers): a mount
# namespace of its own in which the unit's settings are made by hand.
#
#   scripts/unit-sandbox.sh UNIT [--rw FOLDER]... [--env NAME=VALUE]...
#                           [-- COMMAND...]
#
#   ProtectSystem=strict  every mount read-only, but /dev, /proc, /sys and
#                         ReadWritePaths (a "-" before a path: only where it
#                         exists), and the --rw folders (a store's drop-in)
#   ProtectHome=yes       /home, /root and /run/user empty and inaccessible
#   PrivateTmp=yes        /tmp and /var/tmp empty, the process's own
#   PrivateDevices=yes    a /dev of null, zero, full, random, urandom, tty,
#                         pts and shm only
#   ProtectKernelTunables, ProtectControlGroups  /proc/sys and /sys read-only
#   NoNewPrivileges=yes, CapabilityBoundingSet=  no new privileges, no
#                         capabilities (setpriv)
#   User=, Group=, Environment=, WorkingDirectory=, UMask=  as given
#
# COMMAND, when given, runs instead of ExecStart (a check inside the same
# sandbox). The system call filter and the address family restrictions need
# systemd itself and are not made here. Needs root; refuses a unit that
# lacks one of the settings above, so the unit and this emulation cannot
# drift apart unnoticed.
set -euo pipefail

die() { printf 'unit-sandbox: %s\n' "$*" >&2; exit 1; }
[ $# -ge 1 ] || die "usage: unit-sandbox.sh UNIT [--rw FOLDER]... [--env NAME=VALUE]... [-- COMMAND...]"
UNIT="$1"
shift
[ -r "$UNIT" ] || die "cannot read $UNIT"
EXTRA_RW=()
EXTRA_ENV=()
while [ $# -gt 0 ]; do
    case "$1" in
    --rw) EXTRA_RW+=("$2"); shift 2 ;;
    --env) EXTRA_ENV+=("$2"); shift 2 ;;
    --) shift; break ;;
    *) die "unknown option $1" ;;
    esac
done
[ "$(id -u)" = 0 ] || die "needs root (a mount namespace and another account)"

# The last value of a setting in the [Service] section (systemd's rule for
# single-valued settings); every_value gives each line's words, in order.
service_lines() { sed -n '/^\[Service\]/,/^\[/p' "$UNIT" | grep -v '^[[:space:]]*#'; }
last_value() { service_lines | sed -n "s/^$1=//p" | tail -n 1; }
every_value() { service_lines | sed -n "s/^$1=//p" | tr '\n' ' '; }
want() { # want SETTING VALUE: the unit must say so
    [ "$(last_value "$1")" = "$2" ] || die "$UNIT does not say $1=$2 (this emulation makes only that)"
}
want ProtectSystem strict
want ProtectHome yes
want PrivateTmp yes
want PrivateDevices yes
want NoNewPrivileges yes
want ProtectKernelTunables yes
want ProtectControlGroups yes
service_lines | grep -qx 'CapabilityBoundingSet=' || die "$UNIT does not say CapabilityBoundingSet= (none)"

USER_NAME="$(last_value User)"
GROUP_NAME="$(last_value Group)"
WORKDIR="$(last_value WorkingDirectory)"
UMASK="$(last_value UMask)"
read -r -a ENVIRONMENT <<<"$(every_value Environment)"
if [ $# -gt 0 ]; then
    COMMAND=("$@")
else
    read -r -a COMMAND <<<"$(last_value ExecStart)"
fi
RW=()
for path in $(every_value ReadWritePaths) "${EXTRA_RW[@]}"; do
    case "$path" in
    -*) path="${path#-}"; [ -e "$path" ] || continue ;;
    *) [ -e "$path" ] || die "ReadWritePaths $path does not exist" ;;
    esac
    RW+=("$(readlink -f "$path")")
done

# Inside the namespace, as root still; the mounts go with the namespace.
# shellcheck disable=SC2016 # expanded by the inner shell
INNER='
set -eu
user="$1" group="$2" workdir="$3" umask="$4" nrw="$5"
shift 5
rw=""
i=0
while [ "$i" -lt "$nrw" ]; do
    mount --bind "$1" "$1"
    rw="$rw $1"
    shift
    i=$((i + 1))
done
for tmp in /tmp /var/tmp; do
    mount -t tmpfs -o mode=1777,nosuid,nodev tmpfs "$tmp"
done
for home in /home /root /run/user; do
    [ -d "$home" ] && mount -t tmpfs -o ro,mode=000,nosuid,nodev,noexec tmpfs "$home"
done
mount -t tmpfs -o mode=755,nosuid,noexec tmpfs /dev
mknod -m 666 /dev/null c 1 3
mknod -m 666 /dev/zero c 1 5
mknod -m 666 /dev/full c 1 7
mknod -m 666 /dev/random c 1 8
mknod -m 666 /dev/urandom c 1 9
mknod -m 666 /dev/tty c 5 0
mkdir /dev/pts /dev/shm
mount -t devpts -o newinstance,ptmxmode=0666,mode=620 devpts /dev/pts
ln -s pts/ptmx /dev/ptmx
mount -t tmpfs -o mode=1777,nosuid,nodev tmpfs /dev/shm
ln -s /proc/self/fd /dev/fd
ln -s /proc/self/fd/0 /dev/stdin
ln -s /proc/self/fd/1 /dev/stdout
ln -s /proc/self/fd/2 /dev/stderr
mount --bind /proc/sys /proc/sys
# Every mount read-only but the writable ones (those kept, and what lies
# under /dev and /proc but /proc/sys); deepest first does not matter for a
# remount.
keep() {
    case "$1" in
    /proc/sys | /proc/sys/*) return 1 ;;
    /dev | /dev/* | /proc | /proc/* | /tmp | /var/tmp) return 0 ;;
    esac
    for path in $rw; do
        [ "$1" = "$path" ] && return 0
        case "$1" in "$path"/*) return 0 ;; esac
    done
    return 1
}
for mp in $(cut -d " " -f 5 /proc/self/mountinfo | sort -u); do
    keep "$mp" && continue
    mount -o remount,bind,ro "$mp" 2>/dev/null || mount -o remount,ro "$mp" 2>/dev/null ||
        { echo "unit-sandbox: cannot make $mp read-only" >&2; exit 1; }
done
cd "$workdir"
[ -n "$umask" ] && umask "$umask"
exec setpriv --reuid="$user" --regid="$group" --init-groups --no-new-privs \
    --inh-caps=-all --bounding-set=-all "$@"
'
exec unshare --mount --propagation private --fork -- sh -c "$INNER" unit-sandbox \
    "$USER_NAME" "$GROUP_NAME" "$WORKDIR" "$UMASK" "${#RW[@]}" "${RW[@]}" \
    env -i PATH=/usr/bin:/bin "${ENVIRONMENT[@]}" "${EXTRA_ENV[@]}" "${COMMAND[@]}"
