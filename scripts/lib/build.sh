# Sourced by scripts: configure once, then build everything with Ninja, showing its progress and
# the compiler's warnings.
build_scorvel() {
  local root=$1 build=$2
  shift 2
  if [ ! -f "$build/build.ninja" ]; then
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" || return 1
  fi
  ninja -C "$build" ${SCORVEL_JOBS:+-j "$SCORVEL_JOBS"}
}
