#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Installs the package on this machine, starts the station once offscreen as an unprivileged
# user (it makes that user's data folder with empty tables and quits by --quit-after), runs the
# tools on that folder, removes and purges the package, and checks the user's data is untouched.
#   install_test.sh DEB VERSION TOOL...
# Needs root (exits 77, "skipped", otherwise). Refuses to start when venulux is installed or
# when any file of the package is already on the machine, and purges what it installed on every
# way out, so that it never replaces a developer's files and never leaves the package behind.
set -euo pipefail
deb=$(readlink -f "$1") version=$2
shift 2
tools=("$@")
user=nobody

if [ "$(id -u)" -ne 0 ]; then
  echo "install test skipped: it installs a package and needs root" >&2
  exit 77
fi
die() { echo "FAIL: $*" >&2; exit 1; }
[ -f "$deb" ] || die "no package at $deb"

if dpkg-query -W -f='${Status}' venulux 2>/dev/null | grep -q 'installed\|unpacked\|half'; then
  die "the venulux package is installed on this machine; the test would replace it (remove it with 'dpkg --purge venulux' first)"
fi
while read -r path; do
  [ -e "/$path" ] || [ -L "/$path" ] || continue
  [ -d "/$path" ] && [ ! -L "/$path" ] && continue
  die "/$path is already on this machine and is not the package's; not installing over it"
done < <(dpkg-deb -c "$deb" | awk '{ print $6 }' | sed 's|^\./||')

# apt waits for the package lock that another installation on the machine may hold; with every
# dependency present it reads nothing from the network.
apt_opts=(-y -q --no-install-recommends -o DPkg::Lock::Timeout=600)
installed=0
home=$(mktemp -d /tmp/venulux-install-test-XXXXXX)
cleanup() {
  if [ $installed -eq 1 ]; then
    echo "cleanup: purging venulux" >&2
    DEBIAN_FRONTEND=noninteractive apt-get purge "${apt_opts[@]}" venulux >&2 \
      || dpkg --purge venulux >&2 || echo "cleanup: could not purge venulux" >&2
  fi
  rm -rf "$home"
}
trap cleanup EXIT
# A test run that is stopped still purges (only a kill -9 cannot; the next run then says so).
trap 'exit 143' TERM INT HUP

# Install. A failing dpkg fails the test with apt's and dpkg's own messages.
installed=1
DEBIAN_FRONTEND=noninteractive apt-get install "${apt_opts[@]}" "$deb" \
  || die "installing $deb failed"
dpkg-query -W -f='${Status} ${Version}\n' venulux | grep -qx "install ok installed $version" \
  || die "venulux $version is not installed: $(dpkg-query -W -f='${Status} ${Version}' venulux)"
[ "$(command -v venulux)" = /usr/bin/venulux ] || die "venulux is not on the PATH"
[ "$(venulux --version)" = "Venulux $version" ] || die "installed venulux --version: $(venulux --version)"
for tool in "${tools[@]}"; do
  [ "$(/usr/bin/$tool --version)" = "$tool $version" ] || die "installed $tool --version"
done

# The user's first start, offscreen, in a fresh home.
chown "$user" "$home"
as_user() {
  runuser -u "$user" -- env -i PATH=/usr/bin:/bin HOME="$home" \
    XDG_DATA_HOME="$home/.local/share" XDG_CONFIG_HOME="$home/.config" \
    XDG_CACHE_HOME="$home/.cache" XDG_RUNTIME_DIR="$home/run" \
    QT_QPA_PLATFORM=offscreen VENULUX_VIRTUAL_CAMERA=1 "$@"
}
as_user mkdir -m 700 "$home/run"
data="$home/.local/share/venulux/data"
set +e
as_user timeout 120 venulux --quit-after 3 >"$home/station.log" 2>&1
code=$?
set -e
[ $code -eq 0 ] || { cat "$home/station.log" >&2; die "the station exited with $code (124: it did not quit)"; }
for f in cust.db vx.db pics; do
  [ -e "$data/$f" ] || { cat "$home/station.log" >&2; die "the first start made no $data/$f"; }
done
[ "$(stat -c %U "$data/cust.db")" = "$user" ] || die "the tables do not belong to $user"

# The tools take the station's folder by default and find real tables there.
as_user vxtables | grep -q "cust.db: already there" || die "vxtables does not see the station's tables"
as_user vxbackup backup "$home/first.backup" >/dev/null || die "vxbackup backup without a folder failed"
as_user vxbackup list "$home/first.backup" | grep -q 'cust.db$' || die "the backup holds no cust.db"

# Something of the user's own, then the package goes: removed, then purged.
as_user mkdir -p "$data/pics/1"
as_user sh -c "printf 'picture' > '$data/pics/1/20261215_1.jpg'"
before=$(cd "$home" && find .local -type f -print0 | sort -z | xargs -0 sha256sum)

DEBIAN_FRONTEND=noninteractive apt-get remove "${apt_opts[@]}" venulux || die "removing venulux failed"
[ ! -e /usr/lib/venulux/Venulux ] && [ ! -e /usr/bin/venulux ] || die "removal left the programs"
[ -f /etc/venulux/venulux.conf ] || die "removal (not purge) should keep the settings file"
DEBIAN_FRONTEND=noninteractive apt-get purge "${apt_opts[@]}" venulux || die "purging venulux failed"
installed=0
[ ! -e /etc/venulux ] && [ ! -e /usr/lib/venulux ] || die "purge left /etc/venulux or /usr/lib/venulux"

after=$(cd "$home" && find .local -type f -print0 | sort -z | xargs -0 sha256sum)
[ "$before" = "$after" ] || die "the user's data changed with the package's removal"
echo "installed, started, removed and purged venulux $version; the user's data stayed"
