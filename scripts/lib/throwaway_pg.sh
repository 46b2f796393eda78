# Shared by the demo and the benchmark (sourced, POSIX sh): a throwaway PostgreSQL cluster in a
# folder of its own, on the first free loopback port from a given one, password authentication
# over TCP. Sets PGBIN, AS, CLUSTER, PORT; psql_su runs psql as the cluster's superuser.

# PostgreSQL refuses to run as root: the cluster then belongs to the postgres user.
AS=""
if [ "$(id -u)" -eq 0 ]; then AS="runuser -u postgres --"; fi

PGBIN=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1)
if [ -z "$PGBIN" ] || [ ! -x "$PGBIN/initdb" ]; then
    echo "the PostgreSQL server programs are missing (package postgresql)" >&2
    exit 1
fi

PORT=""

# start_cluster FOLDER FIRST_PORT [EXTRA_CONF_LINE]: initdb in FOLDER/data and start it.
start_cluster() {
    CLUSTER="$1"
    mkdir -p "$CLUSTER"
    chmod 0755 "$CLUSTER"
    [ -z "$AS" ] || chown postgres "$CLUSTER"
    $AS "$PGBIN/initdb" -D "$CLUSTER/data" -U postgres --auth-local=trust \
        --auth-host=scram-sha-256 -E UTF8 --locale=C.UTF-8 -N >/dev/null
    first="$2"
    for p in $(seq "$first" $((first + 68))); do
        printf "listen_addresses = '127.0.0.1'\nport = %s\nunix_socket_directories = '%s'\n%s\n" \
            "$p" "$CLUSTER" "${3:-}" > "$CLUSTER/data/postgresql.auto.conf"
        [ -z "$AS" ] || chown postgres "$CLUSTER/data/postgresql.auto.conf"
        if $AS "$PGBIN/pg_ctl" -D "$CLUSTER/data" -l "$CLUSTER/server.log" -w -t 30 start \
            >/dev/null 2>&1; then
            PORT=$p
            return 0
        fi
    done
    echo "the cluster did not start; see $CLUSTER/server.log" >&2
    cat "$CLUSTER/server.log" >&2 || true
    return 1
}

stop_cluster() {
    if [ -n "$PORT" ]; then
        $AS "$PGBIN/pg_ctl" -D "$CLUSTER/data" -m fast -w stop >/dev/null 2>&1 || true
    fi
}

psql_su() { $AS "$PGBIN/psql" -X -q -v ON_ERROR_STOP=1 -h "$CLUSTER" -p "$PORT" -U postgres "$@"; }
