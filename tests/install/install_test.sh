#!/usr/bin/env bash
# Installs the build into a temporary DESTDIR and runs what was installed: the
# command line on an Access file (its helper found in libexec, as nothing of
# the build folder is near), the window offscreen for a moment, the menu entry
# through desktop-file-validate.
#   install_test.sh BUILD_DIR SOURCE_DIR VERSION
set -euo pipefail
build=$1 source=$2 version=$3

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() {
  echo "install_test: $*" >&2
  exit 1
}

DESTDIR=$tmp/dest cmake --install "$build" --prefix /usr >"$tmp/install.log" || {
  cat "$tmp/install.log" >&2
  fail "cmake --install failed"
}
usr=$tmp/dest/usr

# Exactly the programs, the helper, the data, the manual pages and the
# completions; no test program or library.
expected="usr/bin/quorelly
usr/bin/quorelly-cli
usr/libexec/quorelly/quorelly-jet-import
usr/share/applications/quorelly.desktop
usr/share/bash-completion/completions/quorelly
usr/share/bash-completion/completions/quorelly-cli
usr/share/fish/vendor_completions.d/quorelly-cli.fish
usr/share/fish/vendor_completions.d/quorelly.fish
usr/share/icons/hicolor/scalable/apps/quorelly.svg
usr/share/man/man1/quorelly-cli.1
usr/share/man/man1/quorelly.1
usr/share/quorelly/menu.sql
usr/share/zsh/vendor-completions/_quorelly
usr/share/zsh/vendor-completions/_quorelly-cli"
installed=$(cd "$tmp/dest" && find . -type f -o -type l | sed 's|^\./||' | sort)
[ "$installed" = "$expected" ] || fail "installed files differ from the expected:
$(diff <(echo "$expected") <(echo "$installed") || true)"

desktop-file-validate "$usr/share/applications/quorelly.desktop" || fail "the desktop entry does not validate"

# man finds the installed pages by name under the prefix.
for page in quorelly quorelly-cli; do
  MANPATH=$usr/share/man man -w "$page" >/dev/null 2>&1 || fail "man does not find $page under the prefix"
done

[ "$("$usr/bin/quorelly-cli" --version)" = "quorelly-cli $version" ] || fail "quorelly-cli --version"
[ "$("$usr/bin/quorelly" --version)" = "quorelly $version" ] || fail "quorelly --version"

# The Access reader is found in libexec...
cd "$tmp"
out=$("$usr/bin/quorelly-cli" load --database "$source/tests/jet/fixtures/jet4-sample.mdb" --menu simple --method 4) ||
  fail "installed quorelly-cli could not load an Access file"
case $out in *"298 menu items added."*) ;; *) fail "unexpected load output: $out" ;; esac

# ...and only there.
mv "$usr/libexec/quorelly/quorelly-jet-import" "$tmp/elsewhere"
status=0
err=$("$usr/bin/quorelly-cli" load --database "$source/tests/jet/fixtures/jet4-sample.mdb" --menu simple --method 4 2>&1) ||
  status=$?
mv "$tmp/elsewhere" "$usr/libexec/quorelly/quorelly-jet-import"
[ "$status" -eq 1 ] || fail "without its helper the load ended with status $status, not 1: $err"
case $err in *"quorelly-jet-import was found neither"*) ;; *) fail "without its helper: $err" ;; esac

# The sample menu, as the README has a user make it.
sqlite3 "$tmp/menu.mdb" <"$usr/share/quorelly/menu.sql"
out=$("$usr/bin/quorelly-cli" load --menu complex --method 2) || fail "the sample menu did not load"
case $out in *"342 menu items added."*) ;; *) fail "unexpected load output on the sample menu: $out" ;; esac

# The window starts on it and stays up until stopped (timeout's 124).
status=0
QT_QPA_PLATFORM=offscreen timeout 3 "$usr/bin/quorelly" menu.mdb >"$tmp/window.log" 2>&1 || status=$?
[ "$status" -eq 124 ] || {
  cat "$tmp/window.log" >&2
  fail "the installed window ended with status $status before it was stopped"
}
echo "install_test: installed programs run"
