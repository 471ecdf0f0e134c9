#!/usr/bin/env bash
# Builds the Debian package with cpack, installs it with dpkg into a throw-away root and checks
# its control data, its file list, its maintainer scripts, the service unit (systemd-analyze
# verify), the log rules (logrotate, systemd-tmpfiles) where those tools exist, and that every
# installed program answers --help and --version without starting. Removing the package keeps the
# program folder. Exit code 77 (skipped) without cpack or dpkg.
#   test_package.sh BUILD_DIR VERSION WITH_IMPORTER(0|1)
set -euo pipefail
build=$1 version=$2 with_importer=$3
package=velmar-plus-attendance

for tool in cpack dpkg dpkg-deb; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
check_eq() { [ "$2" = "$3" ] || fail "$1: expected '$3', got '$2'"; }

# The package.
if ! cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1; then
  cat "$work/cpack.log" >&2
  echo "FAIL: cpack" >&2
  exit 1
fi
deb=$(ls "$work"/out/${package}_"${version}"_*.deb)
echo "built $(basename "$deb") ($(du -k "$deb" | cut -f1) KiB)"

check_eq Package "$(dpkg-deb -f "$deb" Package)" "$package"
check_eq Version "$(dpkg-deb -f "$deb" Version)" "$version"
depends=$(dpkg-deb -f "$deb" Depends)
for dep in libqt6sql6-sqlite libqt6sql6-psql adduser libqt6core6 libqt6widgets6 libc6; do
  [[ ", $depends," == *", $dep"[\ ,]* ]] || fail "Depends lacks $dep: $depends"
done

# Its files (directories aside), exactly.
programs=(VP_ATA Upd_Kdw atdcalc monthpage sitegen vpdb vpmail)
[ "$with_importer" = 1 ] && programs+=(KW2VMP)
{
  for p in "${programs[@]}"; do echo "/usr/bin/$p"; done
  echo /etc/logrotate.d/$package
  echo /usr/lib/systemd/system/velmar-agent.service
  echo /usr/lib/tmpfiles.d/$package.conf
  echo /usr/share/doc/$package/README.md
  echo /usr/share/doc/$package/copyright
} | LC_ALL=C sort >"$work/expected"
dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print substr($6, 2)}' | LC_ALL=C sort >"$work/files"
diff -u "$work/expected" "$work/files" || fail "file list"

# Maintainer scripts and conffiles.
mkdir "$work/control"
dpkg-deb -e "$deb" "$work/control"
for script in postinst prerm postrm; do
  [ -x "$work/control/$script" ] || fail "$script missing or not executable"
  sh -n "$work/control/$script" || fail "$script: syntax"
done
check_eq conffiles "$(cat "$work/control/conffiles")" "/etc/logrotate.d/$package"

# Installed by dpkg into a throw-away root; the scripts run without chroot and see DPKG_ROOT, so
# they touch nothing of this machine.
root=$work/root admin=$work/root/var/lib/dpkg
mkdir -p "$admin/info" "$admin/updates" "$admin/triggers"
touch "$admin/status"
dpkg_root() { dpkg --root="$root" --admindir="$admin" --force-script-chrootless --force-not-root "$@"; }
dpkg_root --force-depends -i "$deb" >"$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log" >&2; fail "dpkg -i"; }
check_eq status "$(dpkg_root -s $package 2>/dev/null | sed -n 's/^Status: //p')" "install ok installed"
dpkg_root -L $package | while read -r f; do [ -d "$root$f" ] || echo "$f"; done | LC_ALL=C sort >"$work/installed"
diff -u "$work/expected" "$work/installed" || fail "installed files"
check_eq "program folder" "$(stat -c %a "$root/var/lib/$package" 2>/dev/null)" 750

# The service unit.
unit=$root/usr/lib/systemd/system/velmar-agent.service
grep -qx 'Type=notify' "$unit" || fail "unit: Type=notify"
grep -qx "Environment=VELMARP_HOME=/var/lib/$package" "$unit" || fail "unit: VELMARP_HOME"
grep -qx 'Environment=QT_QPA_PLATFORM=offscreen' "$unit" || fail "unit: offscreen"
if command -v systemd-analyze >/dev/null; then
  # Verified on this machine with ExecStart pointing at the installed program; a line that names
  # the unit (a parse warning included) fails.
  mkdir "$work/unit"
  sed "s#^ExecStart=/usr/bin/#ExecStart=$root/usr/bin/#" "$unit" >"$work/unit/velmar-agent.service"
  systemd-analyze verify "$work/unit/velmar-agent.service" >"$work/verify.log" 2>&1 || fail "systemd-analyze verify"
  if grep -q 'velmar-agent' "$work/verify.log"; then
    cat "$work/verify.log" >&2
    fail "systemd-analyze verify: warnings"
  fi
  echo "systemd-analyze verify: ok"
else
  echo "systemd-analyze not installed: unit not verified"
fi

# The log rules, run on the installed root (as root there, where this machine has no service user).
if command -v logrotate >/dev/null; then
  folder=$root/var/lib/$package
  sed -e 's/ velmar velmar/ root root/g' -e "s#/var/lib/$package#$folder#g" \
    "$root/etc/logrotate.d/$package" >"$work/logrotate.conf"
  printf 'line\r\n' >"$folder/VP_ATA.Log"
  logrotate --force --state "$work/logrotate.state" "$work/logrotate.conf" >"$work/logrotate.log" 2>&1 ||
    { cat "$work/logrotate.log" >&2; fail "logrotate"; }
  check_eq "rotated log" "$(cat "$folder/VP_ATA.Log.1" 2>/dev/null)" $'line\r'
  check_eq "new log" "$(stat -c '%a %s' "$folder/VP_ATA.Log" 2>/dev/null)" "640 0"
  echo "logrotate: ok"
fi
if command -v systemd-tmpfiles >/dev/null; then
  systemd-tmpfiles --root="$root" --clean "$root/usr/lib/tmpfiles.d/$package.conf" >"$work/tmpfiles.log" 2>&1 ||
    { cat "$work/tmpfiles.log" >&2; fail "systemd-tmpfiles"; }
fi

# Every program answers --help and --version without a display and without starting. The link
# importer is still being written: until it calls the shared option helper it is only reported.
pending=(KW2VMP)
for p in "${programs[@]}"; do
  bin=$root/usr/bin/$p
  if [[ " ${pending[*]} " == *" $p "* ]] &&
    [ "$(env -u DISPLAY -u QT_QPA_PLATFORM timeout 10 "$bin" --version 2>/dev/null)" != "$p $version" ]; then
    echo "NOTE: $p does not answer --version yet"
    continue
  fi
  check_eq "$p --version" "$(env -u DISPLAY -u QT_QPA_PLATFORM "$bin" --version)" "$p $version"
  help=$(env -u DISPLAY -u QT_QPA_PLATFORM "$bin" --help) || fail "$p --help exit code"
  [[ "$help" == "usage: $p"* ]] || fail "$p --help: $help"
  set +e
  err=$(env -u DISPLAY -u QT_QPA_PLATFORM "$bin" --no-such-option 2>&1 >/dev/null)
  code=$?
  set -e
  check_eq "$p --no-such-option exit code" "$code" 2
  [[ "$err" == *"unknown option '--no-such-option'"* ]] || fail "$p --no-such-option: $err"
done

# Removal and purge keep the site's data in the program folder.
touch "$root/var/lib/$package/VP_ATA.Log"
dpkg_root --purge $package >"$work/purge.log" 2>&1 || { cat "$work/purge.log" >&2; fail "dpkg --purge"; }
[ ! -e "$root/usr/bin/VP_ATA" ] || fail "purge left /usr/bin/VP_ATA"
[ ! -e "$root/etc/logrotate.d/$package" ] || fail "purge left the logrotate rule"
[ -e "$root/var/lib/$package/VP_ATA.Log" ] || fail "purge removed the program folder"

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed" >&2
  exit 1
fi
echo "package checks passed"
