#!/usr/bin/env bash
# cmake --install honours the prefix and DESTDIR; make uninstall removes what it put there.
set -u
binary=$1 source=$2
build=$(dirname "$binary")
scratch=$(mktemp -d)
manifest="$build/install_manifest.txt"
saved=""
[ -f "$manifest" ] && { saved="$scratch/manifest.saved"; cp "$manifest" "$saved"; }
cleanup() {
  if [ -n "$saved" ]; then cp "$saved" "$manifest"; else rm -f "$manifest"; fi
  rm -rf "$scratch"
}
trap cleanup EXIT
fail=0

DESTDIR="$scratch/root" cmake --install "$build" --prefix /opt/qc >/dev/null || fail=1
for f in opt/qc/bin/quendal-cfg opt/qc/share/man/man1/quendal-cfg.1.gz \
  opt/qc/share/bash-completion/completions/quendal-cfg; do
  [ -e "$scratch/root/$f" ] || { echo "not installed: $f"; fail=1; }
done
"$scratch/root/opt/qc/bin/quendal-cfg" --version | grep -q '^quendal-cfg ' || fail=1
# The completion, sourced on its own in a plain bash, registers itself.
bash --norc --noprofile -c \
  "source '$scratch/root/opt/qc/share/bash-completion/completions/quendal-cfg' && complete -p quendal-cfg" \
  >/dev/null || { echo "completion does not register"; fail=1; }
if command -v man >/dev/null; then
  MANWIDTH=80 man -l "$scratch/root/opt/qc/share/man/man1/quendal-cfg.1.gz" 2>/dev/null |
    grep -qE 'quendal-cfg +- +set the parameters' || { echo "installed manual page does not render"; fail=1; }
fi

make -s -C "$source" uninstall BUILD="$build" DESTDIR="$scratch/root" >/dev/null || fail=1
left=$(find "$scratch/root" -type f)
[ -z "$left" ] || { echo "left after uninstall: $left"; fail=1; }

[ $fail = 0 ] && echo "install and uninstall: ok"
exit $fail
