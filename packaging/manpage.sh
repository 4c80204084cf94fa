#!/bin/sh
# Writes the gzipped manual page of a program from its --help and --version:
#   manpage.sh HELP2MAN PROGRAM NAME OUTPUT.1.gz [WHAT IT IS]
# A program whose --help help2man cannot read still gets a short page naming its --version.
set -eu
help2man=$1 program=$2 name=$3 out=$4 what=${5:-command-line tool of the Venulux station}
page=${out%.gz}
# help2man names the page after the file it runs: run it through a link with the command's name.
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
ln -s "$(readlink -f "$program")" "$dir/$name"
if ! "$help2man" --no-info --no-discard-stderr --name="$what" \
        --version-option=--version "$dir/$name" >"$page" 2>/dev/null; then
  version=$("$program" --version | sed -n '1s/.* //p')
  upper=$(printf '%s' "$name" | tr '[:lower:]' '[:upper:]')
  cat >"$page" <<PAGE
.TH $upper 1 "" "$name $version" "User Commands"
.SH NAME
$name \\- $what
.SH SYNOPSIS
.B $name
.RI [ options ]
.SH DESCRIPTION
.B $name
is a command-line tool of the Venulux station. See /usr/share/doc/venulux/README.md.
.TP
.B \\-\\-version
print the version
PAGE
fi
gzip -9nf "$page"
