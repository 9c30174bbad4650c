#!/usr/bin/env bash
# Installs the Debian packages that `make package` made (libzuv-lang0, zuv and zuv-dev) into this
# system with apt-get, uses them as a user would (the libraries in the loader's cache, zuv from
# its installed path, the manual pages, bash completion, the consumer project built against
# zuv-dev with CMake and with pkg-config),
# reports what lintian says of them, and purges them again, also when a step fails, so that
# dpkg lists nothing of zuv afterwards.
# Usage (as root; it changes the system's packages): tests/package_check.sh PACKAGE_FOLDER
set -euo pipefail
folder=$(cd "$1" && pwd)
source=$(cd "$(dirname "$0")/.." && pwd)
packages=(libzuv-lang0 zuv zuv-dev)
debs=("$folder"/libzuv-lang0_*.deb "$folder"/zuv_*.deb "$folder"/zuv-dev_*.deb)
apt=(apt-get -y -qq -o DPkg::Lock::Timeout=600)
export DEBIAN_FRONTEND=noninteractive

installed() { dpkg-query -W -f='${db:Status-Status}\n' "$@" 2>/dev/null | grep -qvx 'not-installed'; }
if installed "${packages[@]}"; then
  echo "zuv's packages are installed already; purge them first (apt-get purge ${packages[*]})" >&2
  exit 1
fi
work=$(mktemp -d)
purge() {
  "${apt[@]}" purge "${packages[@]}" >/dev/null 2>&1 || dpkg --purge "${packages[@]}" >/dev/null 2>&1 || true
}
trap 'purge; rm -rf "$work"' EXIT

"${apt[@]}" install "${debs[@]}" >/dev/null

echo "-- the libraries in the loader's cache (the package's ldconfig trigger)"
ldconfig -p | grep -F 'libzuv_lang.so.0 '
ldconfig -p | grep -F 'libzuv_analysis.so.0 '

echo "-- zuv from its installed path"
cd "$work"
[[ $(command -v zuv) == /usr/bin/zuv ]]
zuv "$source/examples/hello.zuv" >hello.out
printf 'Hello, World!\n' | cmp - hello.out
zuvdb --version
if command -v man >/dev/null; then man -w zuv zuvdb; fi
completed=(/usr/bin/zuvdb)
[[ -x /usr/bin/zuvls ]] && completed+=(/usr/bin/zuvls)
bash "$source/tests/completion_check.sh" --loader "${completed[@]}"

echo "-- the consumer project against zuv-dev: CMake, then pkg-config"
cmake -S "$source/tests/consumer" -B consumer >/dev/null
cmake --build consumer >/dev/null
consumer/consumer | cmp - "$source/tests/consumer/expected_output"
consumer/consumer_analysis | cmp - "$source/tests/consumer/expected_analysis_output"
# shellcheck disable=SC2046
g++ "$source/tests/consumer/main.cc" $(pkg-config --cflags --libs zuv) -o consumer-pc
./consumer-pc | cmp - "$source/tests/consumer/expected_output"
# shellcheck disable=SC2046
g++ "$source/tests/consumer/analysis.cc" $(pkg-config --cflags --libs zuv-analysis) -o consumer-analysis-pc
./consumer-analysis-pc | cmp - "$source/tests/consumer/expected_analysis_output"

echo "-- lintian"
# What it says is reported. This finding is known and accepted; any other fails the check:
#   no-copyright-file   zuv states no licence yet, so there is nothing to copy
accepted='no-copyright-file'
lintian --tag-display-limit 0 "${debs[@]}" 2>&1 | grep -v 'running with root privileges' | tee lintian.out || true
if grep -E '^[EW]: ' lintian.out | grep -vE "^[EW]: [^ ]+ ($accepted)( |$)"; then
  echo "lintian has new findings (above)" >&2
  exit 1
fi

echo "-- purged"
purge
if installed "${packages[@]}" || [[ -e /usr/bin/zuv ]]; then
  echo "zuv is still installed after the purge" >&2
  exit 1
fi
if ldconfig -p | grep -F libzuv_; then
  echo "the loader's cache still lists zuv's libraries after the purge" >&2
  exit 1
fi
