#!/bin/sh
# Reproduces the editor's compiled-in fonts and their licence texts in
# Source/Editor/Resources from the packages they come from:
#   Quicksand Regular and Bold: Debian's fonts-quicksand (SIL Open Font License 1.1)
#   Aileron Regular, SemiBold, Bold, Heavy: npm package @fontsource/aileron
#     (CC0 1.0, public domain), shipped as WOFF and unwrapped to OpenType with
#     woff2sfnt from Debian's woff-tools; the package's Latin subset lacks
#     the infinity sign, which add_infinity.py draws into each weight.
# Needs: fonts-quicksand, woff-tools, python3-fonttools, npm (with the registry
# reachable), tar.
set -eu

AILERON_VERSION=5.3.0
here=$(cd "$(dirname "$0")" && pwd)
out=${1:-$here/../../Source/Editor/Resources}
mkdir -p "$out/licences"

quicksand=/usr/share/fonts/truetype/quicksand
cp "$quicksand/Quicksand-Regular.ttf" "$out/Quicksand-Regular.ttf"
cp "$quicksand/Quicksand-Bold.ttf" "$out/Quicksand-Bold.ttf"
# Debian keeps the licence text in the package's copyright file.
cp /usr/share/doc/fonts-quicksand/copyright "$out/licences/Quicksand-OFL.txt"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
(cd "$work" && npm pack --silent "@fontsource/aileron@$AILERON_VERSION" >/dev/null && tar xzf fontsource-aileron-*.tgz)
files=$work/package/files
woff2sfnt "$files/aileron-latin-400-normal.woff" > "$out/aileron.otf"
woff2sfnt "$files/aileron-latin-600-normal.woff" > "$out/aileron-semibold.otf"
woff2sfnt "$files/aileron-latin-700-normal.woff" > "$out/aileron-bold.otf"
# The package files Aileron Heavy (OS/2 weight 900) under CSS weight 800.
woff2sfnt "$files/aileron-latin-800-normal.woff" > "$out/aileron-heavy.otf"
# Debian's own interpreter: that is where python3-fonttools installs.
for font in aileron aileron-semibold aileron-bold aileron-heavy; do
    /usr/bin/python3 "$here/add_infinity.py" "$out/$font.otf" "$out/$font.otf"
done
cp "$work/package/LICENSE" "$out/licences/Aileron-CC0.txt"
