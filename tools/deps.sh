#!/usr/bin/env bash
# Installs, with apt-get, what this machine lacks for building and testing.
#   tools/deps.sh build   the compiler and CMake
#   tools/deps.sh test    everything the test suite uses
set -euo pipefail

want=(cmake g++ make)
if [ "${1:-build}" = test ]; then
    want+=(libgtest-dev binutils-z80 pasmo valgrind clang libclang-rt-14-dev clang-format
           clang-tidy xxd g++-mingw-w64-x86-64-posix wine64)
fi

missing=()
for package in "${want[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$package")
    fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "installing: ${missing[*]}" >&2
sudo=()
if [ "$(id -u)" -ne 0 ]; then
    sudo=(sudo)
fi
"${sudo[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq "${missing[@]}" >/dev/null
