#!/bin/sh
# Shows the program at work on this machine: a throwaway PostgreSQL cluster with a small sample
# database, a program folder under demo/ with one backup-list entry for it, and two runs now.
# The first run puts the dump into today's weekday folder, the second keeps the first as the
# "_OLD" generation and also sends its backup off the host, encrypted to a throwaway age key, to a
# throwaway S3-protocol server on loopback (the tests' s3rver); the copy is listed, checked and
# brought back decrypted. The cluster and the server are stopped and removed at the end, with the
# age identity; demo/ stays to look at.
set -eu
cd "$(dirname "$0")/.."
ROOT=$(pwd)

sh scripts/install-deps.sh
# Only the program is needed here, not the test executables.
BUILD_DIR="${BUILD_DIR:-build}"
if [ ! -f "$BUILD_DIR/CMakeCache.txt" ]; then
    cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
fi
cmake --build "$BUILD_DIR" --target vorlund -j "$(nproc)"
VORLUND="$ROOT/$BUILD_DIR/vorlund"
DEMO="$ROOT/demo"

. "$ROOT/scripts/lib/throwaway_pg.sh"
CLUSTER=$(mktemp -d /tmp/vorlund-demo-pg-XXXXXX)
# The off-site side: the store's objects, and the age identity that stays away from the host.
OFFSITE=$(mktemp -d /tmp/vorlund-demo-offsite-XXXXXX)
S3RVER=""
cleanup() {
    stop_cluster
    [ -z "$S3RVER" ] || { kill "$S3RVER" 2>/dev/null; wait "$S3RVER" 2>/dev/null || true; }
    rm -rf "$CLUSTER" "$OFFSITE"
}
trap cleanup EXIT INT TERM

echo "== throwaway PostgreSQL cluster in $CLUSTER"
start_cluster "$CLUSTER" 55432
echo "   listening on 127.0.0.1:$PORT"

# A fresh password for the demo's backup login. It travels on stdin only, never on a command
# line, and the program keeps it scrambled in its list file.
PASSWORD=$(head -c 18 /dev/urandom | od -An -tx1 | tr -d ' \n')
printf "CREATE ROLE demo_backup LOGIN PASSWORD '%s';\nCREATE DATABASE shop OWNER demo_backup;\n" \
    "$PASSWORD" | psql_su -d postgres
psql_su -d shop <<'SQL'
SET ROLE demo_backup;
CREATE TABLE customers (id int PRIMARY KEY, name text NOT NULL);
CREATE TABLE orders (id int PRIMARY KEY, customer int REFERENCES customers, amount numeric(10,2),
                     ordered date NOT NULL DEFAULT current_date);
INSERT INTO customers SELECT g, '客戶 ' || g FROM generate_series(1, 200) g;
INSERT INTO orders SELECT g, 1 + g % 200, (g * 7) % 1000 + 0.5 FROM generate_series(1, 5000) g;
SQL
echo "   sample database 'shop': 200 customers, 5000 orders"

echo "== program folder $DEMO"
rm -rf "$DEMO"
mkdir -p "$DEMO/backups"
printf '[Param]\r\nBackupTime=05:00\r\nBackupPath=%s\r\nPG_Dump=%s\r\nPGHost=127.0.0.1\r\nPGPort=%s\r\nNoStoreDD=N\r\n' \
    "$DEMO/backups" "$PGBIN/pg_dump" "$PORT" > "$DEMO/vorlund.INI"
printf '%s\n' "$PASSWORD" |
    "$VORLUND" --home "$DEMO" --add PGSQL shop --login demo_backup --password-stdin
"$VORLUND" --home "$DEMO" --list

echo "== first run"
"$VORLUND" --home "$DEMO" --run-now
echo "== throwaway S3-protocol server and age key for the off-site copy"
mkdir -p "$OFFSITE/objects"
node "$ROOT/tests/support/s3_server.js" "$ROOT/.cache/s3rver/node_modules" "$OFFSITE/objects" demo \
    > "$OFFSITE/server.out" 2>&1 &
S3RVER=$!
i=0
until grep -q '^port ' "$OFFSITE/server.out" 2>/dev/null; do
    i=$((i + 1))
    [ "$i" -le 100 ] || { cat "$OFFSITE/server.out" >&2; exit 1; }
    sleep 0.1
done
S3PORT=$(sed -n 's/^port //p' "$OFFSITE/server.out")
echo "   s3rver on http://127.0.0.1:$S3PORT, bucket 'demo'"
# The identity (private key) stays in $OFFSITE, away from the program folder; the host gets
# only the public key.
age-keygen -o "$OFFSITE/offsite-identity.txt" 2>/dev/null
age-keygen -y "$OFFSITE/offsite-identity.txt" > "$DEMO/offsite-recipients.txt"
echo "   recipient: $(cat "$DEMO/offsite-recipients.txt")"
# The settings of the off-site copy go into [Param]; the store's secret goes through stdin and
# is kept scrambled.
sed -i "s|^\[Param\]\r\?\$|&\nOffsiteTarget=s3://demo/offsite\r\nS3Endpoint=http://127.0.0.1:$S3PORT\r\nS3AccessKey=S3RVER\r\nOffsiteRecipients=$DEMO/offsite-recipients.txt\r|" \
    "$DEMO/vorlund.INI"
grep -q '^OffsiteTarget=' "$DEMO/vorlund.INI" || { echo "demo: no [Param] in vorlund.INI" >&2; exit 1; }
printf 'S3RVER\n' | "$VORLUND" --home "$DEMO" --set-secret s3

echo "== second run (the first backup becomes the _OLD generation; the new one also goes off-site)"
psql_su -d shop -c "INSERT INTO orders VALUES (5001, 1, 99.5)"
"$VORLUND" --home "$DEMO" --run-now

DAY=$(dirname "$(find "$DEMO/backups" -name shop.backup | head -n 1)")
echo "== the backups landed in $DAY"
ls -l "$DAY"
echo "== pg_restore --list $DAY/shop.backup (first lines)"
"$PGBIN/pg_restore" --list "$DAY/shop.backup" | head -n 20
echo "== the previous generation: $DAY/shop_OLD.backup"
"$PGBIN/pg_restore" --list "$DAY/shop_OLD.backup" | grep -E '^; +(Archive created|dbname)' || true
echo "== vorlund --offsite-list"
"$VORLUND" --home "$DEMO" --offsite-list | tee "$OFFSITE/list.out"
TODAY=$(awk -F '\t' '$2 == "shop.backup.age" { print $1 }' "$OFFSITE/list.out")
echo "== vorlund --verify --offsite"
"$VORLUND" --home "$DEMO" --verify --offsite
echo "== vorlund --offsite-get $TODAY/shop.backup.age --to ... --identity ..."
"$VORLUND" --home "$DEMO" --offsite-get "$TODAY/shop.backup.age" --to "$OFFSITE/shop.backup" \
    --identity "$OFFSITE/offsite-identity.txt"
cmp "$OFFSITE/shop.backup" "$DAY/shop.backup"
echo "   brought back and decrypted: byte for byte $DAY/shop.backup"
"$PGBIN/pg_restore" --list "$OFFSITE/shop.backup" | grep -E '^; +(Archive created|dbname)'
if grep -rqs "$PASSWORD" "$DEMO"; then
    echo "demo: the password was found in a file under $DEMO" >&2
    exit 1
fi
echo "== run log: $DEMO/vorlund.LOG; the cluster is stopped now"
