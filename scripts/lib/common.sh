# Shared by scripts/test, scripts/run, scripts/bench and scripts/fuzz: installs what the build
# needs, starts the display and the Wine server the tests run against, and configures and builds
# the Wine leg and the host leg. Everything started here is stopped by lodestar_stop_services, which
# the callers run from a trap.

LODESTAR_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
# The host leg's folder follows the Wine leg's, so that engineers with their own build folder do not
# share one host build.
if [ -n "${LODESTAR_BUILD:-}" ]; then
    LODESTAR_HOST_BUILD=${LODESTAR_HOST_BUILD:-$LODESTAR_BUILD-host}
else
    LODESTAR_HOST_BUILD=${LODESTAR_HOST_BUILD:-$LODESTAR_ROOT/build/host}
fi
LODESTAR_BUILD=${LODESTAR_BUILD:-$LODESTAR_ROOT/build/wine}
LODESTAR_JOBS=${LODESTAR_JOBS:-$(nproc)}

lodestar_log() { printf '[lodestar] %s\n' "$*" >&2; }

lodestar_as_root() {
    if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

lodestar_install_deps() {
    local wanted=(g++-mingw-w64-i686 g++-multilib wine wine32:i386 xvfb googletest libsparsehash-dev libstb-dev
        cmake ninja-build python3)
    local missing=()
    local pkg
    for pkg in "${wanted[@]}"; do
        if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed'; then
            missing+=("$pkg")
        fi
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    lodestar_log "installing: ${missing[*]}"
    if ! dpkg --print-foreign-architectures | grep -qx i386; then
        lodestar_as_root dpkg --add-architecture i386
    fi
    lodestar_as_root apt-get update -q
    lodestar_as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -q "${missing[@]}"
}

lodestar_wine_env() {
    export WINEPREFIX="$LODESTAR_BUILD/wineprefix"
    export WINEARCH=win32
    export WINEDEBUG=-all
    # No Mono or Gecko install prompts in a fresh prefix.
    export WINEDLLOVERRIDES="mscoree,mshtml="
}

LODESTAR_XVFB_PID=""
LODESTAR_WINESERVER_STARTED=""

lodestar_start_services() {
    mkdir -p "$LODESTAR_BUILD"
    local logdir="$LODESTAR_BUILD/logs"
    mkdir -p "$logdir"
    # A free display number: the first whose lock file and socket are absent.
    local n=90
    while [ -e "/tmp/.X$n-lock" ] || [ -e "/tmp/.X11-unix/X$n" ]; do n=$((n + 1)); done
    Xvfb ":$n" -screen 0 1280x1024x24 -nolisten tcp >"$logdir/xvfb.log" 2>&1 </dev/null &
    LODESTAR_XVFB_PID=$!
    local i
    for i in $(seq 1 100); do
        [ -e "/tmp/.X11-unix/X$n" ] && break
        sleep 0.1
    done
    echo ":$n" >"$LODESTAR_BUILD/display"
    export DISPLAY=":$n"

    lodestar_wine_env
    LODESTAR_WINESERVER_STARTED=1
    if [ ! -f "$WINEPREFIX/.lodestar-booted" ]; then
        lodestar_log "preparing the Wine prefix"
        wineboot -i >"$logdir/wineboot.log" 2>&1 </dev/null
        wineserver -w
        touch "$WINEPREFIX/.lodestar-booted"
    fi
    # A persistent server makes every later Wine launch take milliseconds instead of seconds.
    wineserver -p >"$logdir/wineserver.log" 2>&1 </dev/null
    # Start Wine's background processes now, with their output in the log: started later by a test,
    # they would inherit the test's output pipe and keep ctest waiting for it to close.
    wine cmd.exe /c echo ready >"$logdir/warmup.log" 2>&1 </dev/null
}

lodestar_stop_services() {
    if [ -n "$LODESTAR_WINESERVER_STARTED" ]; then
        lodestar_wine_env
        wineserver -k >/dev/null 2>&1 || true
        LODESTAR_WINESERVER_STARTED=""
    fi
    if [ -n "$LODESTAR_XVFB_PID" ]; then
        kill "$LODESTAR_XVFB_PID" >/dev/null 2>&1 || true
        wait "$LODESTAR_XVFB_PID" 2>/dev/null || true
        LODESTAR_XVFB_PID=""
    fi
    rm -f "$LODESTAR_BUILD/display"
}

lodestar_configure_and_build() {
    if [ ! -f "$LODESTAR_BUILD/build.ninja" ]; then
        cmake -S "$LODESTAR_ROOT" -B "$LODESTAR_BUILD" -G Ninja \
            -DCMAKE_TOOLCHAIN_FILE="$LODESTAR_ROOT/cmake/toolchain-mingw32.cmake" \
            -DCMAKE_BUILD_TYPE=RelWithDebInfo >"$LODESTAR_BUILD.configure.log" 2>&1 ||
            { cat "$LODESTAR_BUILD.configure.log" >&2; return 1; }
    fi
    cmake --build "$LODESTAR_BUILD" -j "$LODESTAR_JOBS" "$@"
}

# Runs the tests of one build folder; further arguments go on to ctest. Both legs of scripts/test
# run their tests through here, and so does the test that checks this call (tests/scripts/).
# --no-tests=error: a selection that matches no test fails the run instead of passing it empty.
lodestar_ctest() {
    local build=$1
    shift
    ctest --test-dir "$build" --output-on-failure --no-tests=error -j "$LODESTAR_JOBS" --timeout 600 "$@"
}

# The host leg: the portable code and its tests built for 32-bit Linux under AddressSanitizer, which
# brings LeakSanitizer, and UndefinedBehaviorSanitizer (cmake/toolchain-host32.cmake).
lodestar_host_env() {
    # detect_leaks=1: LeakSanitizer checks every process at its exit and fails it when a block of
    #   the system heap is no longer reachable. It knows only the system heap's blocks: a block
    #   lost inside the engine's own heaps (global new and every memory category) is not reported,
    #   because its pool stays reachable from the memory system for the life of the process.
    #   What the engine keeps on purpose until the process ends is reachable too, so it needs no
    #   suppression; the suppressions file says what may go in it.
    # allocator_may_return_null=1 and max_allocation_size_mb=1024: a 32-bit Windows process cannot
    #   have a 2 GB block, and tests check that such a request fails cleanly; with these settings
    #   the sanitizer allocator answers null for it, as Windows does, instead of aborting.
    # Every sanitizer report ends the process with a failure (UBSan through
    #   -fno-sanitize-recover=undefined, ASan and LeakSanitizer by default), so no test can pass
    #   with one.
    export ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=1:max_allocation_size_mb=1024:abort_on_error=0:halt_on_error=1
    export LSAN_OPTIONS=suppressions=$LODESTAR_ROOT/tests/support/leak_suppressions.txt:print_suppressions=0
    export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
}

# Configures the host leg on first use.
lodestar_host_configure() {
    mkdir -p "$(dirname "$LODESTAR_HOST_BUILD")"
    if [ ! -f "$LODESTAR_HOST_BUILD/build.ninja" ]; then
        cmake -S "$LODESTAR_ROOT" -B "$LODESTAR_HOST_BUILD" -G Ninja \
            -DCMAKE_TOOLCHAIN_FILE="$LODESTAR_ROOT/cmake/toolchain-host32.cmake" \
            -DCMAKE_BUILD_TYPE=RelWithDebInfo >"$LODESTAR_HOST_BUILD.configure.log" 2>&1 ||
            { cat "$LODESTAR_HOST_BUILD.configure.log" >&2; return 1; }
    fi
}

# Prints, one a line, those of the given targets that the configured host leg has; each one it
# does not have (the Windows platform layer) is logged.
lodestar_host_targets() {
    local t
    for t in "$@"; do
        if ninja -C "$LODESTAR_HOST_BUILD" -t query "$t" >/dev/null 2>&1; then
            printf '%s\n' "$t"
        else
            lodestar_log "host leg: no target $t, skipped"
        fi
    done
}

# Builds the given targets of the configured host leg (all when none are given).
lodestar_host_build() {
    local args=()
    local t
    for t in "$@"; do args+=(--target "$t"); done
    cmake --build "$LODESTAR_HOST_BUILD" -j "$LODESTAR_JOBS" ${args[@]+"${args[@]}"}
}
