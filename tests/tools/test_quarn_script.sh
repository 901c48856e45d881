#!/usr/bin/env bash
# `./quarn build` on a machine that lacks a package installs it before CMake
# runs, and says nothing about packages when all are present. The script runs
# from a scratch copy against stand-ins for dpkg-query, apt-get, sudo and
# cmake that only record their calls.
# usage: test_quarn_script.sh path/to/quarn
set -euo pipefail

script="${1:?usage: $0 path/to/quarn}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cp "$script" "$work/quarn"
mkdir "$work/bin"
log="$work/calls"

cat >"$work/bin/dpkg-query" <<'STUB'
#!/usr/bin/env bash
# Every package installed except those named in QUARN_TEST_MISSING.
pkg="${!#}"
for m in ${QUARN_TEST_MISSING:-}; do
  [ "$m" = "$pkg" ] && exit 1
done
printf 'install ok installed'
STUB
cat >"$work/bin/apt-get" <<'STUB'
#!/usr/bin/env bash
echo "apt-get $*" >>"$QUARN_TEST_LOG"
STUB
cat >"$work/bin/cmake" <<'STUB'
#!/usr/bin/env bash
echo "cmake $*" >>"$QUARN_TEST_LOG"
STUB
cat >"$work/bin/sudo" <<'STUB'
#!/usr/bin/env bash
exec "$@"
STUB
chmod +x "$work/bin/"*

fail=0
check() { # condition-text command...
  local what="$1"; shift
  if ! "$@"; then
    echo "FAIL: $what" >&2
    fail=1
  fi
}

run_build() { # missing packages
  : >"$log"
  QUARN_TEST_MISSING="$1" QUARN_TEST_LOG="$log" PATH="$work/bin:$PATH" \
    "$work/quarn" build >"$work/out" 2>&1
}

# A missing package: installed first, then configured and built.
run_build "libsndfile1-dev"
first_install="$(grep -n '^apt-get install' "$log" | head -n 1 | cut -d: -f1 || true)"
first_cmake="$(grep -n '^cmake' "$log" | head -n 1 | cut -d: -f1 || true)"
check "the missing package alone is installed" \
  grep -qx 'apt-get install -y -qq --no-install-recommends libsndfile1-dev' "$log"
check "the install comes before CMake" test "${first_install:-999}" -lt "${first_cmake:-0}"
check "the build still runs" grep -q '^cmake --build' "$log"

# Everything present: no package manager, no word about packages.
run_build ""
check "nothing installed when all is present" test -z "$(grep '^apt-get' "$log" || true)"
check "quiet when all is present" test -z "$(grep -i 'setup' "$work/out" || true)"
check "the build runs" grep -q '^cmake --build' "$log"

if [ "$fail" -ne 0 ]; then
  echo "--- calls of the last run:" >&2
  cat "$log" >&2
  exit 1
fi
echo "quarn build: installs what is missing first, quiet otherwise"
