#!/usr/bin/env bash
# Makes the Debian package and checks what it holds and depends on: the
# libraries dpkg-shlibdeps finds for the three programs, and no development
# package.
#   package_test.sh BUILD_DIR
set -euo pipefail
build=$1

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() {
  echo "package_test: $*" >&2
  exit 1
}

cpack --config "$build/CPackConfig.cmake" -G DEB -B "$tmp" >"$tmp/cpack.log" 2>&1 || {
  cat "$tmp/cpack.log" >&2
  fail "cpack failed"
}
debs=("$tmp"/quorelly_*.deb)
[ -f "${debs[0]}" ] || fail "no quorelly_*.deb made"
deb=${debs[0]}

depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
# Package names, without versions.
names=$(echo "$depends" | tr ',' '\n' | sed 's/(.*)//; s/^ *//; s/ *$//' | sort -u)
# libqt6svg6 also holds the plugins that draw the window's icon, which no
# program links: should quorelly-cli stop linking Qt SVG, the top
# CMakeLists.txt must name the package in CPACK_DEBIAN_PACKAGE_DEPENDS.
for p in libc6 libstdc++6 libqt6core6 libqt6gui6 libqt6widgets6 libqt6charts6 libqt6svg6 libsqlite3-0 libmdb3; do
  grep -qx "$p" <<<"$names" || fail "Depends lacks $p"
done
if grep -q -- '-dev$' <<<"$names"; then
  fail "Depends names a development package"
fi
grep -q fonts-liberation2 <<<"$(dpkg-deb -f "$deb" Recommends)" || fail "Recommends lacks the form's font"

contents=$(dpkg-deb -c "$deb" | awk '{ print $NF }')
for f in ./usr/bin/quorelly ./usr/bin/quorelly-cli ./usr/libexec/quorelly/quorelly-jet-import \
  ./usr/share/applications/quorelly.desktop ./usr/share/icons/hicolor/scalable/apps/quorelly.svg \
  ./usr/share/quorelly/menu.sql ./usr/share/man/man1/quorelly.1 ./usr/share/man/man1/quorelly-cli.1 \
  ./usr/share/bash-completion/completions/quorelly-cli ./usr/share/zsh/vendor-completions/_quorelly-cli \
  ./usr/share/fish/vendor_completions.d/quorelly-cli.fish; do
  grep -qx -- "$f" <<<"$contents" || fail "the package lacks $f"
done
echo "package_test: $(basename "$deb") ok"
