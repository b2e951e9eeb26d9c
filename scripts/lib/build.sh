# Sourced by scripts: configure once, then build everything with Ninja.
build_scorvel() {
  local root=$1 build=$2
  shift 2
  if [ ! -f "$build/build.ninja" ]; then
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
  fi
  ninja -C "$build" >/dev/null || ninja -C "$build"
}
