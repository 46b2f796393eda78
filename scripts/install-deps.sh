#!/bin/sh
# Installs every Debian package the build, the tests and the demo need.
# Idempotent: packages already present are left alone, apt is only asked for the missing ones.
set -eu

PACKAGES="
cmake g++ ninja-build pkg-config dpkg-dev
googletest libgtest-dev libgmock-dev libbenchmark-dev
qt6-base-dev libqt6svg6 qt6-qpa-plugins qt6-translations-l10n
libssl-dev libcurl4-openssl-dev
unixodbc unixodbc-dev odbc-postgresql libpq-dev tdsodbc odbc-mdbtools libsqliteodbc sqlite3
postgresql postgresql-client
fonts-noto-cjk fonts-arphic-uming
xdg-utils procps rsync locales
"

missing=""
for p in $PACKAGES; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing="$missing $p"
    fi
done

if [ -n "$missing" ]; then
    echo "install-deps: installing:$missing"
    SUDO=""
    [ "$(id -u)" -eq 0 ] || SUDO="sudo"
    export DEBIAN_FRONTEND=noninteractive
    $SUDO apt-get update -qq
    # shellcheck disable=SC2086
    $SUDO apt-get install -y -qq --no-install-recommends $missing
else
    echo "install-deps: all packages present"
fi
