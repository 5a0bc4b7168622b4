#!/usr/bin/env bash
# Installs what is missing, builds the editor (optimised) and starts it.
# Usage: ./scripts/run.sh [file.zvr]
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/deps.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DZEVRA_TESTS=OFF >/dev/null
cmake --build build/release --target zevra
exec ./build/release/zevra "$@"
