#!/usr/bin/env bash
# Installs what is missing, builds a Release build beside this script and
# starts the program in the caller's folder with the caller's arguments, so
# that the workbook it writes and its file dialogs are where the caller is.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" >/dev/null && pwd)
bash "$here/scripts/install-deps.sh"
cmake -S "$here" -B "$here/build/release" -DCMAKE_BUILD_TYPE=Release -DWIQ_BUILD_TESTS=OFF \
  -DWIQ_BUILD_BENCH=OFF >/dev/null
cmake --build "$here/build/release" -j"$(nproc)"
exec "$here/build/release/NonPortable/Platforms/Ostrivex/wpconv" "$@"
