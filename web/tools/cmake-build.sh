#!/usr/bin/env bash
# Builds the front end into web/build for CMake: installs the locked packages when they are
# missing or the lock file changed, then runs the build and touches the stamp file ($1).
set -euo pipefail
cd "$(dirname "$0")/.."
if [[ ! -d node_modules || package-lock.json -nt node_modules/.package-lock.json ]]; then
  npm ci --no-audit --no-fund --loglevel=error
fi
npm run --silent build
touch "$1"
