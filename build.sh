#!/usr/bin/env bash
# ./build.sh run                 - install what is missing, build, start Corvessa
# ./build.sh test [--sanitize]   - install what is missing, build, run every test; with --sanitize
#                                  also in a second build with AddressSanitizer and UBSan (build-asan)
# ./build.sh fuzz [seconds]      - build the fuzz targets with clang (build-fuzz), replay their corpora,
#                                  then fuzz each one for the given time (default 60 s)
# ./build.sh soak [seconds]      - run the program against plcsim under load (default 600 s)
# ./build.sh deb                 - build the Debian package from a fresh copy of the tree (build-deb)
set -euo pipefail
cd "$(dirname "$0")"

mode=${1:-run}
build=${BUILD_DIR:-build}

scripts/deps.sh "$mode"

build_default() {
    cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
    cmake --build "$build"
}

case "$mode" in
run)
    build_default
    if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
        exec xvfb-run -a -s "-screen 0 1280x1024x24" "$build/corvessa"
    fi
    exec "$build/corvessa"
    ;;
test)
    build_default
    QT_QPA_PLATFORM=offscreen ctest --test-dir "$build" --output-on-failure -j"$(nproc)"
    if [ "${2:-}" = "--sanitize" ]; then
        cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCORVESSA_SANITIZE=ON >/dev/null
        cmake --build build-asan
        # Any report fails its test; leaks of system libraries that live for the whole process are known.
        ASAN_OPTIONS=halt_on_error=1:detect_leaks=1:abort_on_error=1 \
        LSAN_OPTIONS=suppressions=$PWD/.ci/lsan.supp:print_suppressions=0 \
        UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
        QT_QPA_PLATFORM=offscreen ctest --test-dir build-asan --output-on-failure -j"$(nproc)"
    fi
    ;;
fuzz)
    seconds=${2:-60}
    cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
        -DCORVESSA_FUZZ=ON >/dev/null
    cmake --build build-fuzz
    mkdir -p build-fuzz/artifacts
    for target in build-fuzz/fuzz/fuzz_*; do
        [ -f "$target" ] && [ -x "$target" ] || continue
        name=$(basename "$target")
        # New finds go to a scratch folder; the corpus in the tree changes only by hand.
        scratch=$(mktemp -d)
        "$target" -runs=0 "fuzz/corpus/$name"
        # A fixed seed and run count keep a run repeatable; the time bounds it on a slow machine.
        "$target" -seed=1 -runs=20000 -max_total_time="$seconds" -print_final_stats=1 \
            -artifact_prefix=build-fuzz/artifacts/ \
            "$scratch" "fuzz/corpus/$name"
        rm -rf "$scratch"
    done
    ;;
soak)
    build_default
    exec tools/soak/soak.py --corvessa "$build/corvessa" --plcsim "$build/tools/plcsim" --seconds "${2:-600}"
    ;;
deb)
    # A copy of what git tracks or would track, so that no build folder or stray file gets in.
    out=build-deb
    tree="$out/corvessa-$(dpkg-parsechangelog -S Version)"
    rm -rf "$out"
    mkdir -p "$tree"
    git ls-files -z --cached --others --exclude-standard |
        while IFS= read -r -d '' f; do [ -e "$f" ] && printf '%s\0' "$f"; done |
        tar --null --files-from=- -cf - | tar -xf - -C "$tree"
    # The tests ran in the test build already; DEB_BUILD_OPTIONS= builds and runs them here too.
    (cd "$tree" && DEB_BUILD_OPTIONS="${DEB_BUILD_OPTIONS-nocheck} parallel=2" dpkg-buildpackage -us -uc)
    ls -l "$out"/*.deb
    ;;
*)
    echo "usage: $0 run | test [--sanitize] | fuzz [seconds] | soak [seconds] | deb" >&2
    exit 2
    ;;
esac
