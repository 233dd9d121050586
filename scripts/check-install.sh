#!/usr/bin/env bash
# Checks what `cmake --install` and `cpack` lay out, from a build folder that is already
# built (the test build: its shared libraries go to lib/quvela):
#   - installs it stripped into a temporary prefix, checks the desktop entry, the icons,
#     the clips, the copyright and changelog, asks both programs for their version and
#     starts the installed application headless on a fresh data root, with a
#     QUVELA_RESOURCES that leads nowhere (the program must use the resources installed
#     beside it), to a snapshot of the guide;
#   - checks that each manual page names exactly the options (and, for quvela, the script
#     steps) that the program's --help prints;
#   - builds the Debian package (cpack) and runs lintian on it, which must print nothing.
#     A release build (the one the package is made from) is checked as it is. A package of
#     the test build (shared libraries in lib/quvela, the sanitizers) differs in what lintian
#     sees of its programs: the tags only such a package shows are named in TEST_BUILD_TAGS
#     below and not reported for it, and its dependencies are those of the release package
#     plus libc6 instead of dpkg-shlibdeps' reading of thirty sanitizer libraries (which
#     takes some five minutes).
# Exits non-zero on any failure.
#
#   scripts/check-install.sh BUILD_DIR [--no-package]
set -euo pipefail
build=${1:?usage: check-install.sh BUILD_DIR [--no-package]}
package=yes
[ "${2:-}" = --no-package ] && package=no
source_dir=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "$build" && pwd)
# A sanitizer build reports what libraries we do not build keep to the end (tests/lsan.supp).
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$source_dir/tests/lsan.supp}

root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
prefix=$root/usr
fail() { echo "check-install.sh: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$prefix" --strip >/dev/null

desktop-file-validate "$prefix/share/applications/quvela.desktop"
for size in 16x16 32x32 48x48 128x128 256x256 scalable; do
  ls "$prefix/share/icons/hicolor/$size/apps/quvela."* >/dev/null
done
ls "$prefix/share/quvela-standin/media/clip-01.mp4" "$prefix/share/doc/quvela/copyright" \
  "$prefix/share/doc/quvela/changelog.gz" >/dev/null

"$prefix/bin/quvela" --version | grep -q '^quvela [0-9.]* ('
"$prefix/bin/quvela-standin" --version | grep -q '^quvela-standin [0-9.]* ('

# ---- the manual pages against --help ---------------------------------------------------

# The long options a text names, one a line (a manual page writes "-" as "\-").
options_of() { sed 's/\\-/-/g' | grep -oE -- '--[a-z][a-z-]*' | sort -u; }
# The script steps of quvela's --help: the first word of each alternative of the lines that
# list them (two spaces in, between "Steps:" and the text after the list).
help_steps() {
  awk '/Steps:$/ { on = 1; next } on && /^[^ ]/ { on = 0 } on && /^  [a-z]/ {
         line = substr($0, 3); sub(/  .*/, "", line); n = split(line, alts, /\|/)
         for (i = 1; i <= n; i++) { sub(/^ +/, "", alts[i]); split(alts[i], w, " "); print w[1] } }' | sort -u
}
# The script steps of the manual page: the tags of the SCRIPTS section's list.
man_steps() {
  awk '/^\.SH / { on = ($2 == "SCRIPTS"); next } on && /^\.(TP|TQ)/ { tag = 1; next }
       on && tag { tag = 0; sub(/^\.[A-Z]+ /, ""); split($0, w, " "); gsub(/\\-/, "-", w[1]); gsub(/"/, "", w[1]); print w[1] }' | sort -u
}
for program in quvela quvela-standin; do
  page="$prefix/share/man/man1/$program.1.gz"
  [ -f "$page" ] || fail "no manual page $page"
  help=$("$prefix/bin/$program" --help)
  if ! diff <(printf '%s\n' "$help" | options_of) <(zcat "$page" | options_of) >"$root/diff"; then
    cat "$root/diff" >&2
    fail "the options of $program's manual page (>) differ from its --help (<)"
  fi
done
if ! diff <("$prefix/bin/quvela" --help | help_steps) <(zcat "$prefix/share/man/man1/quvela.1.gz" | man_steps) \
     >"$root/diff"; then
  cat "$root/diff" >&2
  fail "the script steps of quvela's manual page (>) differ from its --help (<)"
fi
# The list of docs/scripts.md: the code block after its script-steps mark.
docs_steps() {
  { echo "Steps:"; awk '/<!-- script-steps/ { on = 1; next } on && /^```/ { if (++fences == 2) exit; next }
                        on && fences == 1' "$source_dir/docs/scripts.md"; } | help_steps
}
if ! diff <("$prefix/bin/quvela" --help | help_steps) <(docs_steps) >"$root/diff"; then
  cat "$root/diff" >&2
  fail "the script steps of docs/scripts.md (>) differ from quvela's --help (<)"
fi

# ---- the installed application -----------------------------------------------------------

# The launcher's way in: "Exec=quvela %u" with an address of the application's scheme.
guide=$root/guide.png
if ! (cd "$root" && QUVELA_HOME="$root/home" QUVELA_RESOURCES="$root/nowhere" \
      "$prefix/bin/quvela" --headless --snapshot "$guide" --settle 2 quvela://open >"$root/log" 2>&1); then
  cat "$root/log" >&2
  fail "the installed quvela failed"
fi
# The guide's first page is a full-screen picture: without its resources the screen is
# almost empty and its PNG small.
size=$(stat -c %s "$guide")
if [ "$size" -lt 25000 ]; then
  cat "$root/log" >&2
  fail "the installed quvela drew no guide ($size bytes)"
fi
echo "check-install.sh: installed into a temporary prefix; quvela started to the guide; the manual pages match --help"
[ "$package" = yes ] || exit 0

# ---- the Debian package ------------------------------------------------------------------

# Tags that only a package of the test build shows: CPack has its maintainer scripts run
# ldconfig for the libraries under usr/lib (private ones, in usr/lib/quvela, which the
# release package does not have).
TEST_BUILD_TAGS=(
  maintscript-calls-ldconfig
)
suppress=()
cpack_args=()
if grep -qE '^QV_(SHARED_LIBS|SANITIZE):BOOL=ON' "$build/CMakeCache.txt"; then
  suppress=(--suppress-tags "$(IFS=,; echo "${TEST_BUILD_TAGS[*]}")")
  depends=$(sed -n 's/^set(CPACK_DEBIAN_PACKAGE_DEPENDS "\(.*\)")$/\1/p' "$build/CPackConfig.cmake")
  cpack_args=(-D CPACK_DEBIAN_PACKAGE_SHLIBDEPS=OFF -D "CPACK_DEBIAN_PACKAGE_DEPENDS=$depends, libc6")
fi

mkdir -p "$root/package"
(cd "$build" && cpack -G DEB -B "$root/package" ${cpack_args[@]+"${cpack_args[@]}"} >"$root/cpack.log" 2>&1) ||
  { cat "$root/cpack.log" >&2; fail "cpack failed"; }
deb=$(ls "$root/package"/quvela_*.deb)
# lintian would rather not run as root (and says so): it runs as nobody then, in a folder
# of its own (it must be able to enter the folder it starts in).
lint=(lintian ${suppress[@]+"${suppress[@]}"} "$deb")
mkdir -p "$root/lintian-home"
if [ "$(id -u)" -eq 0 ]; then
  chmod 755 "$root" "$root/package"
  chmod 644 "$deb"
  chown nobody "$root/lintian-home"
  lint=(runuser -u nobody -- env HOME="$root/lintian-home" TMPDIR="$root/lintian-home" "${lint[@]}")
fi
(cd "$root/lintian-home" && "${lint[@]}") >"$root/lintian.out" 2>&1 || true
if [ -s "$root/lintian.out" ]; then
  cat "$root/lintian.out" >&2
  fail "lintian has something to say about $(basename "$deb")"
fi
echo "check-install.sh: $(basename "$deb") built; lintian says nothing"
