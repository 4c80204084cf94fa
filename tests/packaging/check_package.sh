#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# The package's control fields and its exact file list; the desktop entry, the AppStream
# metadata, the icons and the programs inside it.
#   check_package.sh DEB VERSION TOOL...
set -euo pipefail
deb=$1 version=$2
shift 2
tools=("$@")
arch=$(dpkg --print-architecture)
fail=0
bad() { echo "FAIL: $*" >&2; fail=1; }

[ "$(basename "$deb")" = "venulux_${version}_${arch}.deb" ] || bad "file name $(basename "$deb")"
[ -f "$deb" ] || { echo "FAIL: no package at $deb" >&2; exit 1; }

# Control fields.
field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = venulux ] || bad "Package: $(field Package)"
[ "$(field Version)" = "$version" ] || bad "Version: $(field Version), CMake says $version"
[ "$(field Architecture)" = "$arch" ] || bad "Architecture: $(field Architecture)"
[ "$(field Section)" = science ] || bad "Section: $(field Section)"
[ "$(field Priority)" = optional ] || bad "Priority: $(field Priority)"
[[ "$(field Maintainer)" == *"<"*"@"*">" ]] || bad "Maintainer: $(field Maintainer)"
[[ "$(field Description)" == *"microcirculation"*$'\n'" "* ]] || bad "Description has no long text"
[[ "$(field Recommends)" == *fonts-arphic-ukai* ]] || bad "Recommends: $(field Recommends)"
# Worked out from the binaries: each library the programs link shows up with a version.
depends=$(field Depends)
IFS=',' read -ra deps <<<"$depends"
for lib in libc6 libstdc++6 libqt6core6 libqt6gui6 libqt6widgets6 libsqlcipher0 libjpeg62-turbo \
           zlib1g libv4l-0; do
  found=0
  for dep in "${deps[@]}"; do
    [[ "${dep# }" == "$lib (>= "*")" ]] && found=1
  done
  [ $found -eq 1 ] || bad "Depends lacks $lib with a version: $depends"
done
[ "$(dpkg-deb --ctrl-tarfile "$deb" | tar -xOf - ./conffiles)" = /etc/venulux/venulux.conf ] \
  || bad "conffiles"

# The exact file list (directories aside): nothing missing, nothing extra such as setup,
# test programs or a data folder.
expected=(
  "./etc/venulux/venulux.conf"
  "./usr/bin/venulux -> ../lib/venulux/Venulux"
  "./usr/lib/venulux/Venulux"
  "./usr/lib/venulux/venulux.conf -> /etc/venulux/venulux.conf"
  "./usr/share/applications/org.venulux.venulux.desktop"
  "./usr/share/doc/venulux/README.md"
  "./usr/share/doc/venulux/changelog.gz"
  "./usr/share/doc/venulux/copyright"
  "./usr/share/icons/hicolor/scalable/apps/venulux.svg"
  "./usr/share/man/man1/venulux.1.gz"
  "./usr/share/metainfo/org.venulux.venulux.metainfo.xml"
)
for size in 16 24 32 48 64 128 256; do
  expected+=("./usr/share/icons/hicolor/${size}x${size}/apps/venulux.png")
done
for tool in "${tools[@]}"; do
  expected+=("./usr/bin/$tool -> ../lib/venulux/$tool" "./usr/lib/venulux/$tool"
             "./usr/share/man/man1/$tool.1.gz")
done
actual=$(dpkg-deb -c "$deb" | grep -v '^d' | awk '{ $1=$2=$3=$4=$5=""; sub(/^ +/, ""); print }' | sort)
wanted=$(printf '%s\n' "${expected[@]}" | sort)
if [ "$actual" != "$wanted" ]; then
  bad "file list differs (< expected, > in the package):"
  diff <(echo "$wanted") <(echo "$actual") >&2 || true
fi
# Owned by root, readable by all; programs executable.
dpkg-deb -c "$deb" | awk '$2 != "root/root" { print "FAIL: owner " $2 " of " $6; exit 1 }' >&2 || fail=1
dpkg-deb -c "$deb" | awk '$6 ~ /^\.\/usr\/lib\/venulux\/[^.]+$/ && $1 != "-rwxr-xr-x" { print "FAIL: mode " $1 " of " $6; exit 1 }' >&2 || fail=1

# What is inside: stripped programs, icons of their size, valid menu entry and metadata.
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
dpkg-deb -x "$deb" "$root"
for prog in Venulux "${tools[@]}"; do
  file -b "$root/usr/lib/venulux/$prog" | grep -q 'ELF 64-bit.*, stripped' || bad "$prog is not a stripped program"
done
for size in 16 24 32 48 64 128 256; do
  file -b "$root/usr/share/icons/hicolor/${size}x${size}/apps/venulux.png" \
    | grep -q "PNG image data, $size x $size," || bad "icon of size $size"
done
desktop-file-validate "$root/usr/share/applications/org.venulux.venulux.desktop" || bad "desktop entry"
appstreamcli validate --no-net --explain "$root/usr/share/metainfo/org.venulux.venulux.metainfo.xml" \
  || bad "AppStream metadata"
grep -q "<release version=\"$version\"" "$root/usr/share/metainfo/org.venulux.venulux.metainfo.xml" \
  || bad "AppStream release is not $version"
zcat "$root/usr/share/doc/venulux/changelog.gz" | head -1 | grep -q "^venulux ($version)" \
  || bad "changelog does not start with version $version"
grep -q '^\[Database\]' "$root/etc/venulux/venulux.conf" || bad "venulux.conf has no [Database]"
grep -q '^DataFolder=\|^TablePassword=' "$root/etc/venulux/venulux.conf" \
  && bad "venulux.conf sets a value; the package's should only show them"

[ $fail -eq 0 ] && echo "package $(basename "$deb"): control fields and file list as expected"
exit $fail
