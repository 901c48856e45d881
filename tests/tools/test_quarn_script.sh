#!/usr/bin/env bash
# `./quarn build` looks only at what a build needs: as root it installs a
# missing one before CMake runs; without root or sudo it names what is missing
# and builds anyway; a package on hold counts as installed; it says nothing
# about packages when all are present. `./quarn render` does the same, and
# `./quarn fuzz` wants the fuzzing compiler besides. `./quarn setup` still
# installs the tests' packages. `./quarn help` lists every command. The script
# runs from a scratch copy with a PATH of its own: stand-ins for dpkg-query,
# apt-get, sudo, id and cmake that only record their calls, and links to the
# few system tools it uses; the render command and a fuzz harness are
# stand-ins in the copy's build directories.
# usage: test_quarn_script.sh path/to/quarn
set -euo pipefail

script="${1:?usage: $0 path/to/quarn}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cp "$script" "$work/quarn"
mkdir "$work/bin" "$work/sys"
log="$work/calls"

for tool in bash dirname nproc grep cat mktemp rm mkdir cp tail basename sed; do
  ln -s "$(command -v "$tool")" "$work/sys/$tool"
done

cat >"$work/bin/dpkg-query" <<'STUB'
#!/usr/bin/env bash
# Every package installed except those named in QUARN_TEST_MISSING; those in
# QUARN_TEST_HELD are installed and on hold.
pkg="${!#}"
for m in ${QUARN_TEST_MISSING:-}; do
  [ "$m" = "$pkg" ] && exit 1
done
for h in ${QUARN_TEST_HELD:-}; do
  [ "$h" = "$pkg" ] && { printf 'hold ok installed\n'; exit 0; }
done
printf 'install ok installed\n'
STUB
cat >"$work/bin/apt-get" <<'STUB'
#!/usr/bin/env bash
echo "apt-get $*" >>"$QUARN_TEST_LOG"
STUB
cat >"$work/bin/cmake" <<'STUB'
#!/usr/bin/env bash
echo "cmake $*" >>"$QUARN_TEST_LOG"
STUB
cat >"$work/bin/id" <<'STUB'
#!/usr/bin/env bash
echo "${QUARN_TEST_UID:-0}"
STUB
cat >"$work/bin/sudo" <<'STUB'
#!/usr/bin/env bash
echo "sudo $*" >>"$QUARN_TEST_LOG"
exec "$@"
STUB
chmod +x "$work/bin/"*
mkdir -p "$work/build/bin" "$work/build-fuzz/bin"
cat >"$work/build/bin/quarn_render" <<'STUB'
#!/usr/bin/env bash
echo "quarn_render $*" >>"$QUARN_TEST_LOG"
echo "rendered"
STUB
cat >"$work/build-fuzz/bin/fuzz_stub" <<'STUB'
#!/usr/bin/env bash
echo "fuzz_stub" >>"$QUARN_TEST_LOG"
STUB
chmod +x "$work/build/bin/quarn_render" "$work/build-fuzz/bin/fuzz_stub"
nosudo="$work/nosudo"
mkdir "$nosudo"
for s in "$work/bin/"*; do
  [ "${s##*/}" = sudo ] || ln -s "$s" "$nosudo/"
done

fail=0
check() { # condition-text command...
  local what="$1"; shift
  if ! "$@"; then
    echo "FAIL ($case): $what" >&2
    fail=1
  fi
}

# run <case> <uid> <with sudo: 0|1> <missing> <held> <quarn args...>
run() {
  case="$1"; local uid="$2" with_sudo="$3" missing="$4" held="$5"; shift 5
  local stubs="$work/bin"
  [ "$with_sudo" = 1 ] || stubs="$nosudo"
  : >"$log"
  status=0
  env -i HOME="$work" QUARN_TEST_UID="$uid" QUARN_TEST_MISSING="$missing" QUARN_TEST_HELD="$held" \
    QUARN_TEST_LOG="$log" PATH="$stubs:$work/sys" \
    "$work/quarn" "$@" >"$work/stdout" 2>"$work/stderr" || status=$?
  cat "$work/stdout" "$work/stderr" >"$work/out"
}
installed() { grep -qx "apt-get install -y -qq --no-install-recommends $1" "$log"; }
no_apt() { test -z "$(grep 'apt-get' "$log" || true)"; }
built() { grep -q '^cmake --build' "$log"; }
rendered() { grep -qx 'quarn_render in.wav --buffer 256' "$log"; }
fuzzed() { grep -qx 'fuzz_stub' "$log"; }
# The report alone on standard output, whatever the installer says.
report_alone() { test "$(cat "$work/stdout")" = rendered; }
# Every command the script dispatches has its line in the usage.
lists_every_command() { # file
  local cmd
  for cmd in $(grep -oE '^  [a-z][a-z|-]*\) ' "$work/quarn" | tr -d ' )' | cut -d'|' -f1); do
    grep -qE "^  $cmd( |\$)" "$1" || { echo "not in the usage: $cmd" >&2; return 1; }
  done
}
quiet() { test -z "$(grep -i 'setup' "$work/out" || true)"; }
before_cmake() { # a line pattern of the log that must come before the first cmake call
  local a c
  a="$(grep -n "$1" "$log" | head -n 1 | cut -d: -f1 || true)"
  c="$(grep -n '^cmake' "$log" | head -n 1 | cut -d: -f1 || true)"
  test "${a:-999}" -lt "${c:-0}"
}

run "root, a build package missing" 0 1 "libsndfile1-dev" "" build
check "the missing package alone is installed" installed libsndfile1-dev
check "the install comes before CMake" before_cmake '^apt-get install'
check "the build runs" built

run "root, all present" 0 1 "" "" build
check "nothing installed" no_apt
check "quiet" quiet
check "the build runs" built

run "root, only test packages missing" 0 1 "qemu-user valgrind clang" "" build
check "nothing installed" no_apt
check "quiet" quiet
check "the build runs" built

run "packages on hold" 0 1 "" "libsndfile1-dev cmake qemu-user" build
check "nothing installed" no_apt
check "quiet" quiet
check "the build runs" built

run "no root, no sudo, only a test package missing" 1000 0 "qemu-user" "" build
check "succeeds" test "$status" -eq 0
check "nothing installed" no_apt
check "quiet" quiet
check "the build runs" built

run "no root, no sudo, build packages missing" 1000 0 "libsndfile1-dev libxtst-dev qemu-user" "" build
check "succeeds" test "$status" -eq 0
check "nothing installed" no_apt
check "the missing build packages are named" grep -q 'not installing missing packages: libsndfile1-dev libxtst-dev$' "$work/out"
check "the build runs" built

run "no root, with sudo, a build package missing" 1000 1 "libsndfile1-dev" "" build
check "installed through sudo" grep -qx 'sudo apt-get install -y -qq --no-install-recommends libsndfile1-dev' "$log"
check "the build runs" built

run "setup installs a test package" 0 1 "qemu-user" "libsndfile1-dev" setup
check "the test package is installed" installed qemu-user

# The render tests set ACLs with setfacl.
run "setup installs the ACL tools" 0 1 "acl" "" setup
check "acl is installed" installed acl

run "setup without root or sudo" 1000 0 "qemu-user" "" setup
check "fails" test "$status" -eq 1
check "says what to install" grep -q 'run as root to install: qemu-user' "$work/out"
check "nothing installed" no_apt

for args in "" help -h --help; do
  run "help: '$args'" 1000 0 "" "" $args
  check "succeeds" test "$status" -eq 0
  check "the usage on standard output" grep -q '^usage: ./quarn <command>' "$work/stdout"
  check "lists every command" lists_every_command "$work/stdout"
  check "nothing on standard error" test ! -s "$work/stderr"
  check "nothing run" test ! -s "$log"
done

run "an unknown command" 1000 0 "" "" frobnicate
check "exits 2" test "$status" -eq 2
check "names it" grep -qx "quarn: unknown command 'frobnicate'" "$work/stderr"
check "the usage on standard error" lists_every_command "$work/stderr"
check "nothing on standard output" test ! -s "$work/stdout"
check "nothing run" test ! -s "$log"

# -h/--help after a command answers with that command's usage and runs
# nothing; an argument a command does not take is one line and exit 2.
for cmd in setup build test bench fuzz help; do
  for flag in -h --help; do
    run "$cmd $flag" 0 1 "qemu-user" "" "$cmd" "$flag"
    check "succeeds" test "$status" -eq 0
    check "its usage on standard output" grep -q "^usage: ./quarn $cmd" "$work/stdout"
    check "nothing on standard error" test ! -s "$work/stderr"
    check "nothing run" test ! -s "$log"
  done
done
for args in "setup now" "build all" "test --fast" "fuzz 1 2" "fuzz abc" "fuzz 0" "help render"; do
  run "stray argument: $args" 0 1 "qemu-user" "" $args
  check "exits 2" test "$status" -eq 2
  check "one line on standard error" test "$(wc -l <"$work/stderr")" -eq 1
  check "names the command" grep -q "^quarn ${args%% *}: " "$work/stderr"
  check "nothing on standard output" test ! -s "$work/stdout"
  check "nothing run" test ! -s "$log"
done

# who: a name, the user id, whether sudo is there.
for who in "root:0:1" "no root, no sudo:1000:0"; do
  IFS=: read -r name uid sudo <<<"$who"
  run "render, $name, only test packages missing" "$uid" "$sudo" "qemu-user valgrind clang" "" render in.wav --buffer 256
  check "succeeds" test "$status" -eq 0
  check "nothing installed" no_apt
  check "quiet" quiet
  check "renders" rendered
done

run "render, root, a build package missing" 0 1 "libsndfile1-dev qemu-user" "" render in.wav --buffer 256
check "the build package alone is installed" installed libsndfile1-dev
check "the install comes before CMake" before_cmake '^apt-get install'
check "renders" rendered
check "the report alone on standard output" report_alone

run "render, no root, no sudo, a build package missing" 1000 0 "libsndfile1-dev qemu-user" "" render in.wav --buffer 256
check "succeeds" test "$status" -eq 0
check "nothing installed" no_apt
check "the missing build package is named" grep -q 'not installing missing packages: libsndfile1-dev$' "$work/stderr"
check "renders" rendered
check "the report alone on standard output" report_alone

run "fuzz, root, the fuzzing compiler and test packages missing" 0 1 "qemu-user clang valgrind" "" fuzz 1
check "succeeds" test "$status" -eq 0
check "the compiler alone is installed" installed clang
check "the install comes before CMake" before_cmake '^apt-get install'
check "the harnesses run" fuzzed

run "fuzz, root, only test packages missing" 0 1 "qemu-user valgrind xvfb" "" fuzz 1
check "succeeds" test "$status" -eq 0
check "nothing installed" no_apt
check "quiet" quiet
check "the harnesses run" fuzzed

run "fuzz, no root, no sudo, the runtime and a test package missing" 1000 0 "libclang-rt-14-dev qemu-user" "" fuzz 1
check "succeeds" test "$status" -eq 0
check "nothing installed" no_apt
check "the missing package is named" grep -q 'not installing missing packages: libclang-rt-14-dev$' "$work/stderr"
check "the harnesses run" fuzzed

if [ "$fail" -ne 0 ]; then
  echo "--- calls and output of the last run:" >&2
  cat "$log" >&2
  cat "$work/out" >&2
  exit 1
fi
echo "quarn build, render, fuzz: need only their own packages, install them as root, name them otherwise; quarn help lists every command; each command answers --help and refuses stray arguments"
