#!/usr/bin/env bash
# Builds the Debian package with cpack, installs it with dpkg into a throw-away root and checks
# its control data, its file list, its maintainer scripts, the units (systemd-analyze verify, and
# the agent's exposure rating of systemd-analyze security at most 3.0), the log rules (logrotate,
# the day-log timer's command on logs of several ages), lintian (no errors) where those tools
# exist, that every installed program answers --help and --version without starting and without
# a display, and that the installed importer reads the access-control tables of a demonstration
# site with its table reader. Removing the package keeps the program folder. Exit code 77
# (skipped) without cpack or dpkg.
#   test_package.sh BUILD_DIR VERSION WITH_IMPORTER(0|1)
set -euo pipefail
build=$1 version=$2 with_importer=$3
package=velmar-plus-attendance
source=$(cd "$(dirname "$0")/../.." && pwd)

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
for dep in libqt6sql6-sqlite libqt6sql6-psql adduser init-system-helpers libqt6core6 libqt6widgets6 libc6; do
  [[ ", $depends," == *", $dep"[\ ,]* ]] || fail "Depends lacks $dep: $depends"
done

[[ "$(dpkg-deb -f "$deb" Recommends)" == *logrotate* ]] || fail "logrotate is not recommended"

# Its files (directories aside), exactly: each program with its manual page (made with help2man
# where the build had it), the demonstration tools, the importer's table reader in the package's
# private folder, the manuals of docs/ beside the README.
programs=(VP_ATA Upd_Kdw atdcalc monthpage sitegen vpdb vpmail ctrlsim)
[ "$with_importer" = 1 ] && programs+=(KW2VMP sitegen_access)
{
  for p in "${programs[@]}"; do
    echo "/usr/bin/$p"
    [ -e "$build/packaging/man/$p.1.gz" ] && echo "/usr/share/man/man1/$p.1.gz"
  done
  [ "$with_importer" = 1 ] && echo "/usr/libexec/$package/kw2vmp_tables"
  echo /etc/logrotate.d/$package
  echo /usr/lib/systemd/system/velmar-agent.service
  echo /usr/lib/systemd/system/velmar-agent-daylogs.service
  echo /usr/lib/systemd/system/velmar-agent-daylogs.timer
  echo /usr/share/doc/$package/README.md
  for doc in "$source"/docs/*.md; do echo "/usr/share/doc/$package/docs/$(basename "$doc")"; done
  echo /usr/share/doc/$package/changelog.gz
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
  # Units are started, stopped and enabled through Debian's helpers, which respect policy-rc.d.
  grep -v daemon-reload "$work/control/$script" | grep -q '^[^#]*systemctl' && fail "$script calls systemctl"
done
grep -q "deb-systemd-helper enable 'velmar-agent-daylogs.timer'" "$work/control/postinst" ||
  fail "postinst does not enable the day-log timer"
grep -q "deb-systemd-helper enable 'velmar-agent.service'" "$work/control/postinst" &&
  fail "postinst enables the agent before its folder is set up"
[ "$(grep -n 'mkdir -p /var' "$work/control/postinst" | cut -d: -f1)" -lt "$(grep -n 'adduser --system' "$work/control/postinst" | cut -d: -f1)" ] ||
  fail "postinst: the home folder must exist before adduser"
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
  # a unit (a parse warning included) fails.
  mkdir "$work/unit"
  for u in velmar-agent.service velmar-agent-daylogs.service velmar-agent-daylogs.timer; do
    sed "s#^ExecStart=/usr/bin/VP_ATA#ExecStart=$root/usr/bin/VP_ATA#" "$root/usr/lib/systemd/system/$u" >"$work/unit/$u"
  done
  (cd "$work/unit" && systemd-analyze verify velmar-agent.service velmar-agent-daylogs.service \
    velmar-agent-daylogs.timer) >"$work/verify.log" 2>&1 || fail "systemd-analyze verify"
  if grep -q 'velmar-agent' "$work/verify.log"; then
    cat "$work/verify.log" >&2
    fail "systemd-analyze verify: warnings"
  fi
  echo "systemd-analyze verify: ok"
  # The agent's sandbox, as systemd rates it (0 is best, 10 worst).
  exposure=$(systemd-analyze security --offline=true "$work/unit/velmar-agent.service" 2>/dev/null |
    sed -n 's/.*Overall exposure level for velmar-agent.service: \([0-9.]*\).*/\1/p')
  if [ -z "$exposure" ]; then
    echo "systemd-analyze security --offline not available here"
  elif awk -v e="$exposure" 'BEGIN { exit !(e <= 3.0) }'; then
    echo "systemd-analyze security: $exposure"
  else
    fail "systemd-analyze security: exposure $exposure above 3.0"
  fi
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
# The day-log timer's command, run on the installed folder: only day logs not written for 90 days
# go; a younger day log and old files of other names stay.
folder=$root/var/lib/$package
touch -d '91 days ago' "$folder/RP260101.log" "$folder/VelmarP.ini" "$folder/RP2601.log"
touch -d '89 days ago' "$folder/RP260301.log"
mkdir -p "$folder/backup" && touch -d '200 days ago' "$folder/backup/RP250101.log"
command=$(sed -n 's/^ExecStart=//p' "$root/usr/lib/systemd/system/velmar-agent-daylogs.service")
[[ "$command" == "/usr/bin/find /var/lib/$package "* ]] || fail "day-log command: $command"
set -f # the name pattern is find's, not the shell's
${command/\/var\/lib\/$package/$folder} || fail "day-log command failed"
set +f
for f in RP260301.log VelmarP.ini RP2601.log backup/RP250101.log; do
  [ -e "$folder/$f" ] || fail "the day-log command removed $f"
done
[ ! -e "$folder/RP260101.log" ] || fail "the day-log command kept a day log 91 days old"
rm -rf "$folder/RP260301.log" "$folder/VelmarP.ini" "$folder/RP2601.log" "$folder/backup"

if command -v lintian >/dev/null; then
  lintian --no-tag-display-limit "$deb" >"$work/lintian.log" 2>&1 || true
  if grep -q '^E:' "$work/lintian.log"; then
    grep '^E:' "$work/lintian.log" >&2
    fail "lintian errors"
  fi
  echo "lintian: no errors; warnings: $(grep '^W:' "$work/lintian.log" | cut -d' ' -f3 | sort -u | tr '\n' ' ')"
fi

# Every manual page has the sections an operator looks for.
if command -v help2man >/dev/null; then
  for p in "${programs[@]}"; do
    sections=$(zcat "$root/usr/share/man/man1/$p.1.gz" | sed -n 's/^\.SH "\{0,1\}\([^"]*\)"\{0,1\}$/\1/p' | tr '\n' ',')
    for want in NAME SYNOPSIS DESCRIPTION OPTIONS "EXIT STATUS" FILES ENVIRONMENT EXAMPLES "SEE ALSO"; do
      [[ ",$sections" == *",$want,"* ]] || fail "$p.1 lacks $want: $sections"
    done
  done
fi

# Every program answers --help and --version without a display and without starting; the link
# importer gives its own version, the one its log's start line shows.
for p in "${programs[@]}"; do
  bin=$root/usr/bin/$p
  expected_version=$version
  [ "$p" = KW2VMP ] && expected_version=1.1.6.11
  check_eq "$p --version" "$(env -u DISPLAY -u QT_QPA_PLATFORM "$bin" --version)" "$p $expected_version"
  help=$(env -u DISPLAY -u QT_QPA_PLATFORM "$bin" --help) || fail "$p --help exit code"
  [[ "$help" == "usage: $p"* ]] || fail "$p --help: $help"
  set +e
  err=$(env -u DISPLAY -u QT_QPA_PLATFORM "$bin" --no-such-option 2>&1 >/dev/null)
  code=$?
  set -e
  check_eq "$p --no-such-option exit code" "$code" 2
  [[ "$err" == *"unknown option '--no-such-option'"* ]] || fail "$p --no-such-option: $err"
done

# The installed importer on a demonstration site made by the installed demonstration tool, in the
# program folder as a site runs it (its log there, where logrotate rotates it), without a display
# and without QT_QPA_PLATFORM: its table reader reads the 12 card holders, and the 50 clock rows go
# in, counted on standard error. It runs
# with the service's cache folder, a home it cannot write and a system font cache that cannot be
# used (as for the service user when the system's cache is old): the font library stays quiet.
if [ "$with_importer" = 1 ]; then
  demo=$work/demo
  mkdir -p "$demo/home" "$demo/tms"
  cache=$(sed -n 's/^Environment=XDG_CACHE_HOME=//p' "$root/usr/lib/systemd/system/velmar-agent.service")
  [[ "$cache" == %C/* ]] || fail "the service's XDG_CACHE_HOME is not below its cache folder: $cache"
  cache=$work/cache/${cache#%C/}
  printf '<?xml version="1.0"?>\n<fontconfig><dir>/usr/share/fonts</dir><cachedir>/dev/null/fonts</cachedir>
<cachedir prefix="xdg">fontconfig</cachedir></fontconfig>\n' >"$work/fonts.conf"
  "$root/usr/bin/sitegen_access" tables "$demo/kdotwin" --staff 12 >/dev/null
  "$root/usr/bin/sitegen_access" clocks "$demo/home/0115.vmm" --staff 12 --records 50 --from 20250106 >/dev/null
  printf '[KDotWIN Path]\r\nPath=%s/kdotwin/\r\n[KWTMS Path]\r\nPath=%s/tms/\r\n' "$demo" "$demo" >"$demo/home/KW2tms.ini"
  printf '[Database]\r\nDBAlias=VelmarPlus\r\n' >"$demo/home/VelmarP.ini"
  VELMARP_HOME=$demo/home "$root/usr/bin/vpdb" init VelmarPlus >/dev/null
  set +e
  (cd "$demo/home" && env -u DISPLAY -u QT_QPA_PLATFORM VELMARP_HOME="$demo/home" HOME=/dev/null \
    XDG_CACHE_HOME="$cache" FONTCONFIG_FILE="$work/fonts.conf" \
    VELMARP_MAILBOX="/VM3MapFile-package-test-$$" timeout 120 \
    "$root/usr/bin/KW2VMP" 603817) >"$work/importer.log" 2>&1
  code=$?
  set -e
  check_eq "installed KW2VMP exit code" "$code" 0
  count() { sqlite3 "$demo/home/database/VelmarPlus.db" "select count(*) from $1"; }
  if command -v sqlite3 >/dev/null; then
    check_eq "cards imported by the installed KW2VMP" "$(count cards)" 12
    check_eq "clock rows imported by the installed KW2VMP" "$(count vm_tmclk)" 50
  fi
  grep -q Fontconfig "$work/importer.log" && fail "installed KW2VMP: $(grep -m1 Fontconfig "$work/importer.log")"
  grep -q 'table reader' "$demo/home/KW2Tms.log" && fail "installed KW2VMP: $(grep 'table reader' "$demo/home/KW2Tms.log")"
  grep -q 'KW2VMP: Clock files: 1 files, 50 lines, 50 imported, 0 duplicates, 0 rejected' "$work/importer.log" ||
    fail "installed KW2VMP: no pass count on standard error: $(cat "$work/importer.log")"
  echo "installed KW2VMP: the demonstration site imported"
fi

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
