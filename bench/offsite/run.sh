#!/bin/sh
# An off-site copy of a large file to a loopback S3-protocol server (the tests' s3rver, from
# .cache/s3rver) through the program's own path, against `curl -T` of the same file to the same
# server. Not a test; run by hand:
#
#   sh bench/offsite/run.sh [SIZE_MB] [RUNS]      (defaults: 1024 MB, 3 runs)
#
# Configures $BUILD_DIR (default build) with VORLUND_BUILD_BENCH=ON, builds the bench program
# (target vorlund_offsite_bench), makes a file of SIZE_MB random megabytes and a throwaway age key,
# and then, RUNS times each and alternating:
#   curl -T        one signed PUT of the whole file (its SHA-256 taken beforehand, untimed);
#   curl parts     the same file as the program sends it, 16 MiB parts of a multipart upload,
#                  one `curl -T` each plus the start and the completion (parts cut and digested
#                  beforehand, untimed): what the store itself costs for an upload in parts;
#   vorlund plain  the program's path unencrypted (OffsitePlain=Y);
#   vorlund age    the program's path encrypted to the age key (age, the digest of the encrypted
#                  copy, the upload);
#   age            `age -r KEY -o OUT FILE` alone.
# Prints each run, the medians with their spread (fastest and slowest run), the ratios to
# `curl -T` and to `curl parts`, and the program's peak resident size (getrusage, its own and
# its children's, age). The machine is shared: compare runs made at the same time only.
set -eu
cd "$(dirname "$0")/../.."
ROOT=$(pwd)
SIZE_MB="${1:-1024}"
RUNS="${2:-3}"
BUILD_DIR="${BUILD_DIR:-build}"
if [ ! -f "$BUILD_DIR/CMakeCache.txt" ]; then
    cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVORLUND_BUILD_BENCH=ON
else
    cmake -S . -B "$BUILD_DIR" -DVORLUND_BUILD_BENCH=ON >/dev/null
fi
cmake --build "$BUILD_DIR" --target vorlund_offsite_bench -j "$(nproc)" >/dev/null
case "$BUILD_DIR" in /*) BENCH="$BUILD_DIR/vorlund_offsite_bench" ;; *) BENCH="$ROOT/$BUILD_DIR/vorlund_offsite_bench" ;; esac
MODULES="$ROOT/.cache/s3rver/node_modules"
[ -f "$MODULES/@20minutes/s3rver/package.json" ] || {
    echo "bench: s3rver is not installed in $MODULES (run scripts/install-deps.sh)" >&2
    exit 1
}

WORK=$(mktemp -d /tmp/vorlund-offsite-bench-XXXXXX)
SERVER=""
cleanup() {
    [ -n "$SERVER" ] && kill "$SERVER" 2>/dev/null && wait "$SERVER" 2>/dev/null
    rm -rf "$WORK"
}
trap cleanup EXIT INT TERM
mkdir "$WORK/objects" "$WORK/parts"
node "$ROOT/tests/support/s3_server.js" "$MODULES" "$WORK/objects" bench > "$WORK/server.out" 2>&1 &
SERVER=$!
i=0
until grep -q '^port ' "$WORK/server.out" 2>/dev/null; do
    i=$((i + 1))
    [ "$i" -gt 100 ] && { cat "$WORK/server.out" >&2; exit 1; }
    sleep 0.1
done
ENDPOINT="http://127.0.0.1:$(sed -n 's/^port //p' "$WORK/server.out")"
SIGV4='aws:amz:us-east-1:s3'
ACCOUNT='S3RVER:S3RVER'
EMPTY_SHA=e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855

FILE="$WORK/big.backup"
echo "bench: making a file of $SIZE_MB MB of random bytes..."
head -c $((SIZE_MB * 1024 * 1024)) /dev/urandom > "$FILE"
FILE_SHA=$(sha256sum "$FILE" | cut -d' ' -f1)
age-keygen -o "$WORK/identity.txt" 2>/dev/null
age-keygen -y "$WORK/identity.txt" > "$WORK/recipients.txt"
(cd "$WORK/parts" && split -b 16777216 -a 4 "$FILE" part. && for p in part.*; do
    sha256sum "$p" | cut -d' ' -f1 > "$p.sha256"
done)

now() { date +%s.%N; }
elapsed() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", b - a }'; }
median() { sort -n "$1" | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else printf "%.3f\n", (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
spread() { sort -n "$1" | awk '{ v[NR] = $1 } END { printf "(%s-%s)", v[1], v[NR] }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
remove() { curl -sS -f -X DELETE --aws-sigv4 "$SIGV4" --user "$ACCOUNT" \
    -H "x-amz-content-sha256: $EMPTY_SHA" "$ENDPOINT/bench/$1" >/dev/null; }

curl_whole() {
    curl -sS -f -o /dev/null -T "$FILE" --aws-sigv4 "$SIGV4" --user "$ACCOUNT" \
        -H "x-amz-content-sha256: $FILE_SHA" "$ENDPOINT/bench/whole"
}
curl_parts() {
    url="$ENDPOINT/bench/parts"
    id=$(curl -sS -f -X POST --aws-sigv4 "$SIGV4" --user "$ACCOUNT" -H "x-amz-content-sha256: $EMPTY_SHA" \
        "$url?uploads=" | sed -n 's:.*<UploadId>\(.*\)</UploadId>.*:\1:p')
    n=1
    list="<CompleteMultipartUpload>"
    for p in "$WORK"/parts/part.????; do
        etag=$(curl -sS -f -D - -o /dev/null -T "$p" --aws-sigv4 "$SIGV4" --user "$ACCOUNT" \
            -H "x-amz-content-sha256: $(cat "$p.sha256")" "$url?partNumber=$n&uploadId=$id" |
            tr -d '\r' | sed -n 's/^[Ee][Tt]ag: *//p')
        list="$list<Part><PartNumber>$n</PartNumber><ETag>$etag</ETag></Part>"
        n=$((n + 1))
    done
    printf '%s</CompleteMultipartUpload>' "$list" > "$WORK/complete.xml"
    curl -sS -f -o /dev/null -X POST --aws-sigv4 "$SIGV4" --user "$ACCOUNT" \
        -H "x-amz-content-sha256: $(sha256sum "$WORK/complete.xml" | cut -d' ' -f1)" \
        -H "Content-Type: application/xml" --data-binary @"$WORK/complete.xml" "$url?uploadId=$id"
}
# The program's runs report their own time: the copy alone, without the bench program's start,
# the backup's digest taken before (the finishing step's) and the removal after.
vorlund_plain() { "$BENCH" "$ENDPOINT" bench "$FILE" | tee -a "$WORK/rss_plain" | cut -d' ' -f2 > "$WORK/said"; }
vorlund_age() { "$BENCH" "$ENDPOINT" bench "$FILE" "$WORK/recipients.txt" | tee -a "$WORK/rss_age" | cut -d' ' -f2 > "$WORK/said"; }
age_alone() { age -R "$WORK/recipients.txt" -o "$WORK/alone.age" "$FILE"; }

MODES="curl_whole curl_parts vorlund_plain vorlund_age age_alone"
for mode in $MODES; do : > "$WORK/t_$mode"; done
i=1
while [ "$i" -le "$RUNS" ]; do
    line="run $i:"
    for mode in $MODES; do
        : > "$WORK/said"
        t0=$(now)
        "$mode"
        t1=$(now)
        took=$(elapsed "$t0" "$t1")
        [ -s "$WORK/said" ] && took=$(cat "$WORK/said")
        echo "$took" >> "$WORK/t_$mode"
        line="$line  $mode ${took}s"
        case "$mode" in
            curl_whole) remove whole ;;
            curl_parts) remove parts ;;
            age_alone) rm -f "$WORK/alone.age" ;;
        esac
    done
    echo "$line"
    i=$((i + 1))
done

WHOLE=$(median "$WORK/t_curl_whole")
PARTS=$(median "$WORK/t_curl_parts")
echo "bench: $SIZE_MB MB, $RUNS runs each, load average now: $(cut -d' ' -f1-3 /proc/loadavg)"
for mode in $MODES; do
    M=$(median "$WORK/t_$mode")
    echo "bench: median $mode ${M}s $(spread "$WORK/t_$mode")  / curl -T $(ratio "$M" "$WHOLE")  / curl parts $(ratio "$M" "$PARTS")"
done
for kind in plain age; do
    awk -v k="$kind" '{ if ($4 > p) p = $4; if ($6 > c) c = $6 } END {
        printf "bench: vorlund %s peak resident %.1f MB (age: %.1f MB)\n", k, p / 1024, c / 1024 }' \
        "$WORK/rss_$kind"
done
