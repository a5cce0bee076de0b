#!/usr/bin/env bash
# make package builds a Debian package with the binary, the manual page, a description,
# computed dependencies and a license; the extracted binary runs.
set -u
binary=$1
build=$(dirname "$binary")
for tool in cpack dpkg-deb dpkg-shlibdeps; do
  command -v $tool >/dev/null || { echo "SKIP: $tool missing"; exit 77; }
done
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail=0

(cd "$scratch" && cpack -G DEB -B "$scratch/out" --config "$build/CPackConfig.cmake" >"$scratch/cpack.log" 2>&1) ||
  { cat "$scratch/cpack.log"; exit 1; }
deb=$(ls "$scratch"/out/*.deb 2>/dev/null | head -n 1)
[ -n "$deb" ] || { echo "no package built"; cat "$scratch/cpack.log"; exit 1; }

contents=$(dpkg-deb -c "$deb")
for f in ./usr/bin/quendal-cfg ./usr/share/man/man1/quendal-cfg.1.gz ./usr/share/doc/quendal-cfg/copyright \
  ./usr/share/bash-completion/completions/quendal-cfg; do
  grep -q " $f\$" <<<"$contents" || { echo "package lacks $f"; fail=1; }
done
[ "$(dpkg-deb -f "$deb" Package)" = quendal-cfg ] || fail=1
# Read whole before grep -q, which may stop reading early: a dpkg-deb killed by SIGPIPE
# leaves its scratch folder in TMPDIR.
description=$(dpkg-deb -f "$deb" Description)
grep -q 'stepper-motor controller' <<<"$description" || { echo "no description"; fail=1; }
depends=$(dpkg-deb -f "$deb" Depends)
grep -q 'libc6' <<<"$depends" || { echo "dependencies not computed: [$depends]"; fail=1; }

dpkg-deb -x "$deb" "$scratch/root"
grep -q '^License: MIT' "$scratch/root/usr/share/doc/quendal-cfg/copyright" || { echo "no license field"; fail=1; }
version=$("$scratch/root/usr/bin/quendal-cfg" --version) || fail=1
[ "$version" = "quendal-cfg $(dpkg-deb -f "$deb" Version)" ] || { echo "version: $version"; fail=1; }

[ $fail = 0 ] && echo "package $(basename "$deb"): ok"
exit $fail
