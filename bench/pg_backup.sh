#!/bin/sh
# Times the PostgreSQL backup and restore of the program against the bare tools on the same
# database.
#
#   sh bench/pg_backup.sh [SIZE_MB] [RUNS] [DATABASES]   (defaults: 200 MB, 3 runs, 1 database)
#
# A throwaway cluster gets DATABASES databases of about SIZE_MB each (table data as PostgreSQL
# stores it, in four tables of a quarter each, so that a restore with several jobs has work to
# share); then, RUNS times each and alternating, `vorlund --run-now` on a program folder whose
# list holds those databases (with the full verification of the archives; with VerifyBackup=N;
# with more than one database, verified with ParallelBackups=2, two entries at a time; with one
# database, both again with a second backup folder), and `pg_dump -F c` of the same databases
# one after the other, each followed by a `cp` of its file (what the program did before backups
# were verified). With one database it then restores the program's backup RUNS times each and
# alternating: `vorlund --restore` with RestoreJobs=2 against `pg_restore` with one job, each
# into a new empty database, and `pg_restore --jobs=2` beside them (what two jobs gain on this
# machine at all). Prints each time, the medians with their spread (fastest and slowest run) and
# the ratios to the bare tools. The cluster is removed at the end.
set -eu
cd "$(dirname "$0")/.."
ROOT=$(pwd)
SIZE_MB="${1:-200}"
RUNS="${2:-3}"
DATABASES="${3:-1}"

BUILD_DIR="${BUILD_DIR:-build}"
if [ ! -f "$BUILD_DIR/CMakeCache.txt" ]; then
    cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
fi
cmake --build "$BUILD_DIR" --target vorlund -j "$(nproc)" >/dev/null
case "$BUILD_DIR" in /*) VORLUND="$BUILD_DIR/vorlund" ;; *) VORLUND="$ROOT/$BUILD_DIR/vorlund" ;; esac

. "$ROOT/scripts/lib/throwaway_pg.sh"
WORK=$(mktemp -d /tmp/vorlund-bench-XXXXXX)
chmod 0755 "$WORK"
cleanup() {
    stop_cluster
    rm -rf "$WORK"
}
trap cleanup EXIT INT TERM
# The cluster's own durability is not what is measured.
start_cluster "$WORK/pg" 56432 "fsync = off"

PASSWORD=$(head -c 18 /dev/urandom | od -An -tx1 | tr -d ' \n')
printf "CREATE ROLE bench LOGIN PASSWORD '%s';\n" "$PASSWORD" | psql_su -d postgres
# About 280 bytes per row on disk with its index: rows = SIZE_MB * 3700, a quarter in each table.
ROWS=$((SIZE_MB * 3700))
QUARTER=$((ROWS / 4))
DBS=""
d=1
while [ "$d" -le "$DATABASES" ]; do
    db=benchdb
    [ "$DATABASES" -gt 1 ] && db="benchdb$d"
    DBS="$DBS $db"
    echo "CREATE DATABASE $db OWNER bench;" | psql_su -d postgres
    echo "bench: filling $db with $ROWS rows (about $SIZE_MB MB)..."
    psql_su -d "$db" <<SQL
SET ROLE bench;
CREATE TABLE big1 (id bigint PRIMARY KEY, a text, b text, n numeric);
INSERT INTO big1 SELECT g, md5(g::text) || md5((g * 3)::text) || md5((g * 7)::text),
       repeat(md5((g * 11)::text), 3), g * 1.25 FROM generate_series(1, $QUARTER) g;
CREATE TABLE big2 (LIKE big1 INCLUDING ALL);
CREATE TABLE big3 (LIKE big1 INCLUDING ALL);
CREATE TABLE big4 (LIKE big1 INCLUDING ALL);
INSERT INTO big2 SELECT id + 1, a, b, n FROM big1;
INSERT INTO big3 SELECT id + 2, b, a, n FROM big1;
INSERT INTO big4 SELECT id + 3, a, b, n * 2 FROM big1;
SQL
    d=$((d + 1))
done
FIRST=${DBS# }
FIRST=${FIRST%% *}
SIZE=$(psql_su -d "$FIRST" -At -c "SELECT pg_size_pretty(pg_database_size('$FIRST'))")
echo "bench: $DATABASES database(s) of $SIZE each"

mkdir -p "$WORK/copy"
# The program folders: one verifies every archive by reading it whole, one does not; with
# several databases one more verifies them two entries at a time, with one database two more
# copy each backup to a second folder, verified and not.
MODES="verified unverified"
if [ "$DATABASES" -gt 1 ]; then
    MODES="$MODES parallel"
else
    MODES="$MODES second-verified second-unverified"
fi
for mode in $MODES; do
    dir="$WORK/home-$mode"
    mkdir -p "$dir/backups"
    verify=Y
    lanes=1
    second=""
    case "$mode" in *unverified) verify=N ;; esac
    [ "$mode" = parallel ] && lanes=2
    case "$mode" in second-*) second="$dir/second" && mkdir -m 0700 "$second" ;; esac
    printf '[Param]\r\nBackupPath=%s\r\nBackupPath2=%s\r\nPG_Dump=%s\r\nPGHost=127.0.0.1\r\nPGPort=%s\r\nNoStoreDD=N\r\nVerifyBackup=%s\r\nCatchUp=N\r\nParallelBackups=%s\r\nRestoreJobs=2\r\nRestoreRole=bench\r\n' \
        "$dir/backups" "$second" "$PGBIN/pg_dump" "$PORT" "$verify" "$lanes" > "$dir/vorlund.INI"
    for db in $DBS; do
        printf '%s\n' "$PASSWORD" |
            "$VORLUND" --home "$dir" --add PGSQL "$db" --login bench --password-stdin --force >/dev/null
    done
done

now() { date +%s.%N; }
elapsed() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", b - a }'; }
median() { sort -n | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else printf "%.3f\n", (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", a / b }'; }

# "median (fastest-slowest)" of a file of times.
spread() { sort -n "$1" | awk '{ v[NR] = $1 } END { printf "(%s-%s)", v[1], v[NR] }'; }

for mode in $MODES bare; do : > "$WORK/t_$mode"; done
i=1
while [ "$i" -le "$RUNS" ]; do
    line="run $i:"
    for mode in $MODES; do
        t0=$(now)
        "$VORLUND" --home "$WORK/home-$mode" --run-now >/dev/null
        t1=$(now)
        elapsed "$t0" "$t1" >> "$WORK/t_$mode"
        echo >> "$WORK/t_$mode"
        line="$line   vorlund $mode $(elapsed "$t0" "$t1")s"
    done
    t0=$(now)
    for db in $DBS; do
        PGPASSWORD="$PASSWORD" "$PGBIN/pg_dump" -F c -h 127.0.0.1 -p "$PORT" -U bench \
            -f "$WORK/$db.BAK" "$db"
        cp "$WORK/$db.BAK" "$WORK/copy/$db.backup"
        rm -f "$WORK/$db.BAK"
    done
    t1=$(now)
    elapsed "$t0" "$t1" >> "$WORK/t_bare"
    echo >> "$WORK/t_bare"
    echo "$line   pg_dump -F c + cp $(elapsed "$t0" "$t1")s"
    i=$((i + 1))
done

for mode in $MODES; do
    case "$mode" in
    second-*)
        [ -s "$WORK/home-$mode/second/$FIRST.BAK" ] || {
            echo "bench: $mode made no second-folder copy" >&2
            exit 1
        }
        ;;
    esac
done
MB=$(median < "$WORK/t_bare")
DUMP=$(ls -l "$WORK/copy/$FIRST.backup" | awk '{ print $5 }')
echo "bench: $DATABASES database(s) of $SIZE, dump file $DUMP bytes each, $RUNS runs each"
for mode in $MODES; do
    M=$(median < "$WORK/t_$mode")
    echo "bench: median $mode ${M}s $(spread "$WORK/t_$mode") ratio $(ratio "$M" "$MB")"
done
echo "bench: median bare ${MB}s $(spread "$WORK/t_bare")"

[ "$DATABASES" -eq 1 ] || exit 0
# The restore of the program's own verified backup, into a new empty database each time.
ARCHIVE=$(find "$WORK/home-verified/backups" -name "$FIRST.backup" | head -n 1)
fresh_target() {
    printf 'SET client_min_messages = warning;\nDROP DATABASE IF EXISTS restored;\nCREATE DATABASE restored OWNER bench;\n' |
        psql_su -d postgres
}
# Times one restore into a fresh target: the command's seconds appended to the file $1 and
# printed.
timed_restore() {
    out="$1"
    shift
    fresh_target
    t0=$(now)
    "$@"
    t1=$(now)
    printf '%s\n' "$(elapsed "$t0" "$t1")" >> "$out"
    elapsed "$t0" "$t1"
}
program_restore() {
    printf '%s\n' "$PASSWORD" | "$VORLUND" --home "$WORK/home-verified" --restore "$ARCHIVE" \
        --to restored --role bench --password-stdin >/dev/null 2>&1
}
bare_restore() {
    PGPASSWORD="$PASSWORD" "$PGBIN/pg_restore" -c --if-exists "$@" -h 127.0.0.1 -p "$PORT" \
        -U bench -d restored "$ARCHIVE"
}
for kind in jobs one bare_jobs; do : > "$WORK/t_restore_$kind"; done
i=1
while [ "$i" -le "$RUNS" ]; do
    jobs=$(timed_restore "$WORK/t_restore_jobs" program_restore)
    one=$(timed_restore "$WORK/t_restore_one" bare_restore)
    # The bare tool with the same two jobs: what the machine itself gains from them.
    bare_jobs=$(timed_restore "$WORK/t_restore_bare_jobs" bare_restore --jobs=2)
    echo "restore run $i:   vorlund --restore RestoreJobs=2 ${jobs}s   pg_restore one job ${one}s   pg_restore --jobs=2 ${bare_jobs}s"
    i=$((i + 1))
done
M1=$(median < "$WORK/t_restore_one")
echo "bench: restore of $FIRST ($SIZE), $RUNS runs each"
for kind in jobs bare_jobs; do
    M=$(median < "$WORK/t_restore_$kind")
    case "$kind" in jobs) what="RestoreJobs=2" ;; *) what="pg_restore --jobs=2" ;; esac
    echo "bench: median restore $what ${M}s $(spread "$WORK/t_restore_$kind") ratio $(ratio "$M" "$M1")"
done
echo "bench: median restore pg_restore one job ${M1}s $(spread "$WORK/t_restore_one")"
