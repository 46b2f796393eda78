#!/bin/sh
# Installs every Debian package the build, the tests, the demo and the screenshots need.
# Idempotent: packages already present are left alone, apt is only asked for the missing ones.
set -eu

PACKAGES="
cmake g++ ninja-build pkg-config dpkg-dev
googletest libgtest-dev libgmock-dev libbenchmark-dev
qt6-base-dev libqt6svg6 qt6-qpa-plugins qt6-translations-l10n
libssl-dev libcurl4-openssl-dev libpugixml-dev nlohmann-json3-dev age openssl openssh-client openssh-server
unixodbc unixodbc-dev odbc-postgresql libpq-dev tdsodbc odbc-mdbtools libsqliteodbc sqlite3
postgresql postgresql-client
fonts-noto-cjk fonts-arphic-uming
xdg-utils procps rsync locales
xvfb openbox trayer x11-utils imagemagick xdotool
mingw-w64 g++-mingw-w64-x86-64-posix wine wine64
"

# Node.js runs the S3-protocol test server; a machine that already has node and npm (from
# another source) keeps them.
command -v node >/dev/null 2>&1 || PACKAGES="$PACKAGES nodejs"
command -v npm >/dev/null 2>&1 || PACKAGES="$PACKAGES npm"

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

# The Windows tests run under wine with the Traditional Chinese locale (its ANSI code page is
# then 950); wine takes it from the system's locales.
if ! locale -a 2>/dev/null | grep -qix 'zh_TW.utf8'; then
    echo "install-deps: generating the locale zh_TW.UTF-8"
    SUDO=""
    [ "$(id -u)" -eq 0 ] || SUDO="sudo"
    $SUDO localedef -i zh_TW -f UTF-8 zh_TW.UTF-8
fi

# The S3-protocol server the off-site tests run against (Debian has none): a pinned npm
# package, installed into .cache/ of the source tree (outside git), once.
S3RVER_VERSION=5.0.0
S3RVER_DIR="$(cd "$(dirname "$0")/.." && pwd)/.cache/s3rver"
if ! grep -qs "\"version\": \"$S3RVER_VERSION\"" \
        "$S3RVER_DIR/node_modules/@20minutes/s3rver/package.json"; then
    echo "install-deps: installing @20minutes/s3rver@$S3RVER_VERSION into $S3RVER_DIR"
    mkdir -p "$S3RVER_DIR"
    npm install --prefix "$S3RVER_DIR" --no-save --no-audit --no-fund --loglevel=error \
        "@20minutes/s3rver@$S3RVER_VERSION"
fi
