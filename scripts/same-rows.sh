#!/usr/bin/env bash
# Proves that a build stores the same rows as another: runs scripts/benchmark.sh on a site of
# STAFF staff (2000) × DAYS days (31) for each variant of the site and keeps every sorted dump of
# vm_attnd, otsap and vm_lerea under the output folder (<out>/<variant>/<run>.<table>):
#   default   the plain site with the default options;
#   options   the site with its extras (sitegen --extras: overtime approvals, late/early reasons,
#             cards starting or expiring inside the month, flexible hours, operator edits) and the
#             options that make the agent read them, approvals by OTApproval;
#   adjust    the same with approvals by OTApprovalAdjust (approved rows kept, the others renewed).
# Each variant runs on SQLite and, with PGHOST/PGPORT/PGUSER set, on PostgreSQL, one staff-day at
# a time and read ahead, plus a run on PostgreSQL shared by AGENTS (3) agents. benchmark.sh checks
# that both paths stored the same rows; this script checks that the shared run stored what the
# run alone did, and that the options variants' rows show their extras at work.
#   scripts/same-rows.sh <out> [<reference>]
# With a reference folder (the <out> of another build), every dump is compared with its namesake
# there: one line per dump, "identical" or "DIFFERENT" with the first differing line. The exit
# code is 1 on any difference or failed check. BUILD_DIR chooses the build, VARIANTS the variants.
set -uo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
if [ $# -lt 1 ] || [ $# -gt 2 ]; then
  echo "usage: $0 <out> [<reference>]" >&2
  exit 2
fi
out="$1"
ref="${2:-}"
export STAFF="${STAFF:-2000}" DAYS="${DAYS:-31}"
agents="${AGENTS:-3}"
unset AGENTS PATHS SKIP_SQLITE
mkdir -p "$out"
status=0
fail() {
  echo "FAILED: $*"
  status=1
}

extras_options='LateEarlyReason=1\r\nCheckStartExpiryDate=1\r\nFlexibleWorkHour=1\r\nAttendEdit=1\r\n'
variant_options() {  # the [Options] keys of a variant, as benchmark.sh's OPTIONS (escapes unexpanded)
  case "$1" in
    default) printf '' ;;
    options) printf '%sOTApproval=1\\r\\n' "$extras_options" ;;
    adjust) printf '%sOTApprovalAdjust=1\\r\\n' "$extras_options" ;;
    *) echo "unknown variant $1" >&2; return 1 ;;
  esac
}

timed() {  # $1 = what, then the command; prints the command's output and its wall time
  local what="$1" start
  shift
  start=$(date +%s)
  "$@" || fail "$what: benchmark.sh reported a difference or an error"
  echo "$what: $(($(date +%s) - start)) s"
}

same_as() {  # $1 = folder, $2 = run, $3 = run it must equal
  local t
  for t in vm_attnd otsap vm_lerea; do
    cmp -s "$1/$2.$t" "$1/$3.$t" || fail "$1: $2.$t differs from $3.$t"
  done
}

# The extras must show in the rows: approved overtime (otsap ot_approved "Y"), late/early reasons,
# days whose attendance comes from an operator's edit (vm_attnd edited "Y"), and fewer stored days
# than the plain site (days outside a card's period are not computed).
extras_show() {  # $1 = folder of a variant, $2 = run
  local d="$1" r="$2" n
  n=$(awk -F'|' '$16 == "Y"' "$d/$r.otsap" | wc -l)
  [ "$n" -gt 0 ] || fail "$d/$r: no approved otsap row"
  n=$(wc -l <"$d/$r.vm_lerea")
  [ "$n" -gt 0 ] || fail "$d/$r: no vm_lerea row"
  n=$(awk -F'|' '$17 == "Y"' "$d/$r.vm_attnd" | wc -l)
  [ "$n" -gt 0 ] || fail "$d/$r: no edited vm_attnd row"
  if [ -f "$out/default/$r.vm_attnd" ] &&
    [ "$(wc -l <"$d/$r.vm_attnd")" -ge "$(wc -l <"$out/default/$r.vm_attnd")" ]; then
    fail "$d/$r: as many vm_attnd rows as the plain site (the cards' periods had no effect)"
  fi
}

total_start=$(date +%s)
for v in ${VARIANTS:-default options adjust}; do
  opts="$(variant_options "$v")" || exit 2
  args=""
  [ "$v" = default ] || args="--extras"
  dir="$out/$v"
  rm -rf "$dir"
  mkdir -p "$dir"
  echo "== $v"
  timed "$v: SQLite and PostgreSQL, staff-day path and read ahead" \
    env ROWS_DIR="$dir" OPTIONS="$opts" SITEGEN_ARGS="$args" "$root/scripts/benchmark.sh"
  if [ -n "${PGHOST:-}" ]; then
    timed "$v: PostgreSQL, a run shared by $agents agents" \
      env ROWS_DIR="$dir" OPTIONS="$opts" SITEGEN_ARGS="$args" AGENTS="$agents" PATHS=readahead \
      SKIP_SQLITE=1 "$root/scripts/benchmark.sh"
    same_as "$dir" "postgres-readahead-$agents-agents" postgres-readahead
  fi
  if [ "$v" != default ]; then
    for f in "$dir"/*.vm_attnd; do
      extras_show "$dir" "$(basename "$f" .vm_attnd)"
    done
  fi
done
echo "all runs: $(($(date +%s) - total_start)) s"

if [ -n "$ref" ]; then
  echo "== compared with $ref"
  for f in $( (cd "$out" && find . -type f -name '*.vm_attnd' -o -type f -name '*.otsap' -o -type f -name '*.vm_lerea'
    cd "$ref" && find . -type f -name '*.vm_attnd' -o -type f -name '*.otsap' -o -type f -name '*.vm_lerea') |
    sed 's|^\./||' | sort -u); do
    if [ ! -f "$ref/$f" ] || [ ! -f "$out/$f" ]; then
      echo "$f: DIFFERENT (missing in $([ -f "$ref/$f" ] && echo "$out" || echo "$ref"))"
      status=1
    elif cmp -s "$ref/$f" "$out/$f"; then
      echo "$f: identical ($(wc -l <"$out/$f") rows)"
    else
      # cmp names the line of the first different byte, or the last line of the shorter file.
      said=$(cmp "$ref/$f" "$out/$f" 2>&1)
      line=$(sed -n 's/.* line \([0-9]*\).*/\1/p' <<<"$said")
      case "$said" in *EOF*) line=$((line + 1)) ;; esac
      echo "$f: DIFFERENT at line $line"
      echo "  $ref: $(sed -n "${line}p" "$ref/$f")"
      echo "  $out: $(sed -n "${line}p" "$out/$f")"
      status=1
    fi
  done
fi
if [ "$status" -eq 0 ]; then
  echo "same-rows: all checks passed"
else
  echo "same-rows: DIFFERENCES or failed checks (see above)"
fi
exit "$status"
