#!/bin/sh
# Builds the Debian package, checks its content, installs it with dpkg (missing dependencies
# through apt-get -f install), runs the installed program and removes the package again.
# Needs root for the install step (CI runs as root); elsewhere it stops after the content check.
set -eu
cd "$(dirname "$0")/.."
deb=$(sh scripts/package.sh)
echo "check-package: $deb"

content=$(dpkg-deb -c "$deb")
for path in ./usr/bin/vorlund ./usr/bin/vorlund-window ./usr/lib/systemd/system/vorlund.service \
            ./usr/share/applications/vorlund.desktop ./usr/share/doc/vorlund/README.md; do
    if ! printf '%s\n' "$content" | awk '{print $6}' | grep -qx "$path"; then
        echo "check-package: $path missing from the package" >&2
        printf '%s\n' "$content" >&2
        exit 1
    fi
done
dpkg-deb -f "$deb" Depends | grep -q odbc-postgresql || {
    echo "check-package: Depends lacks the ODBC drivers" >&2
    exit 1
}

if [ "$(id -u)" -ne 0 ]; then
    echo "check-package: not root, install step skipped"
    exit 0
fi
if dpkg-query -W -f='${Status}' vorlund 2>/dev/null | grep -q "install ok installed"; then
    echo "check-package: a vorlund package is installed already; install step skipped" >&2
    exit 0
fi
export DEBIAN_FRONTEND=noninteractive
# dpkg -i leaves the package unconfigured when a dependency is missing; apt-get -f completes it.
dpkg -i "$deb" || apt-get -f install -y -qq
status=0
version=$(/usr/bin/vorlund --version) || status=$?
dpkg -r vorlund >/dev/null
if [ "$status" -ne 0 ]; then
    echo "check-package: installed /usr/bin/vorlund --version failed ($status)" >&2
    exit 1
fi
echo "check-package: installed and removed: $version"
