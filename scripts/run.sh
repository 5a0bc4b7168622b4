#!/usr/bin/env bash
# Installs what is missing, builds the editor (optimised) and starts it.
# Usage: ./scripts/run.sh [file.zvr]
# The editor takes its arguments joined with blanks as one path; a relative
# path is made absolute against the caller's folder before the script
# changes to the project folder.
set -euo pipefail
file="$*"
if [ -n "$file" ] && [ "${file#/}" = "$file" ]; then
  file="$PWD/$file"
fi
cd "$(dirname "$0")/.."
./scripts/deps.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DZEVRA_TESTS=OFF >/dev/null
cmake --build build/release --target zevra
if [ -n "$file" ]; then
  exec ./build/release/zevra "$file"
fi
exec ./build/release/zevra
