# The zip that is handed out: the program as built, needing no DLL but Windows' own; the
# README, every document it links to and the licence; the manual page as plain text.
#   bash zip_contents.sh ZIP EXE
set -u
export LC_ALL=C.UTF-8
ZIP=$1
EXE=$2
fail() {
  echo "FAIL: $*"
  exit 1
}
command -v unzip > /dev/null || { echo "SKIP: unzip missing"; exit 77; }
root=$(mktemp -d "${TMPDIR:-/tmp}/quendal-zip-XXXXXX")
trap 'rm -rf "$root"' EXIT
unzip -q "$ZIP" -d "$root" || fail "unzip $ZIP"
top=$(ls "$root")
[ "$(echo "$top" | wc -l)" = 1 ] || fail "more than one folder at the top: $top"
dir="$root/$top"

for name in quendal-cfg.exe README.md LICENSE quendal-cfg.txt; do
  [ -f "$dir/$name" ] || fail "no $name in the zip"
done
cmp -s "$dir/quendal-cfg.exe" "$EXE" || fail "the exe in the zip is not the one built"

# Every DLL the program imports comes with Windows.
objdump=$(command -v x86_64-w64-mingw32-objdump || command -v objdump)
imports=$("$objdump" -p "$dir/quendal-cfg.exe" | awk '/DLL Name:/ {print $3}')
[ -n "$imports" ] || fail "no imports read from the exe"
for dll in $imports; do
  case ${dll,,} in
    kernel32.dll | msvcrt.dll | shell32.dll | user32.dll | advapi32.dll | bcrypt.dll) ;;
    *) fail "the exe needs $dll, which Windows does not have" ;;
  esac
done

# The README's and documents' links to files lead to files of the zip.
for doc in "$dir/README.md" "$dir"/docs/*.md; do
  for link in $(grep -o '](\([^)#:]*\)[)#]' "$doc" | sed 's/^](//; s/[)#]$//'); do
    [ -e "$(dirname "$doc")/$link" ] || fail "${doc#"$dir/"} links to $link, which the zip lacks"
  done
done

# The manual page as text: no overstrike, no escape sequence; its sections are there.
if LC_ALL=C grep -q -P '[\x08\x1b]' "$dir/quendal-cfg.txt"; then
  fail "control characters in quendal-cfg.txt"
fi
for section in NAME SYNOPSIS DESCRIPTION "EXIT STATUS"; do
  grep -q "^$section" "$dir/quendal-cfg.txt" || fail "quendal-cfg.txt has no $section"
done
echo "zip: $(unzip -Z1 "$ZIP" | wc -l) entries, imports: $imports" | tr '\n' ' '
echo
