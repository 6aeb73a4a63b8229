# Shared by scripts/run and scripts/test: set-up, configure and build, loud about each step.
set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BUILD_DIR=${QLC_BUILD_DIR:-"$ROOT/build"}

log() { printf '\033[1;36m[%s]\033[0m %s\n' "$(basename "$0")" "$*" >&2; }

# ccache shares compiled JUCE between build folders and fresh clones.
export CCACHE_BASEDIR="$ROOT" CCACHE_NOHASHDIR=1 CCACHE_MAXSIZE=${CCACHE_MAXSIZE:-8G}
export CMAKE_BUILD_PARALLEL_LEVEL=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}

JUCE_DIR=
setup() { [ -n "$JUCE_DIR" ] || JUCE_DIR=$("$ROOT/scripts/setup"); }

# configure DIR [cmake options...]: once per build folder.
configure() {
  local dir=$1
  shift
  setup
  if [ ! -f "$dir/build.ninja" ]; then
    log "configuring $dir"
    cmake -S "$ROOT" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release \
      -DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache \
      -DQLC_JUCE_DIR="$JUCE_DIR" "$@" >/dev/null
  fi
}

setup_and_build() {
  configure "$BUILD_DIR"
  log "building"
  cmake --build "$BUILD_DIR"
}
