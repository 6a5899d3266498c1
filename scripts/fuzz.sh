#!/usr/bin/env bash
# Fuzzes the readers of outside input with libFuzzer (clang, Debian packages
# clang and libclang-rt-14-dev), one target at a time on one core:
#
#   scripts/fuzz.sh TARGET|all SECONDS [--build-dir DIR] [--no-build]
#
# Targets: the folders of fuzz/corpus/ (terminal_settings, json_value, ...).
# Each run starts from the target's corpus in fuzz/corpus/TARGET/; what the
# run finds that reaches new code is merged back into that folder (only the
# inputs that add coverage), ready to be committed so that the corpus
# replay tests (ctest -R fuzz_corpus) keep it. A failing input is saved
# under BUILD_DIR/artifacts/TARGET/ and ends the script with status 1.
# Prints, per target, the executions, the coverage and the corpus size.
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
BUILD_DIR="$ROOT/build-fuzz"
BUILD=1
ARGS=()
while [ $# -gt 0 ]; do
    case "$1" in
    --build-dir) BUILD_DIR="$2"; shift ;;
    --no-build) BUILD=0 ;;
    -h | --help) sed -n '2,14p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    -*) echo "fuzz: unknown option $1" >&2; exit 2 ;;
    *) ARGS+=("$1") ;;
    esac
    shift
done
[ "${#ARGS[@]}" = 2 ] || { sed -n '4,5p' "$0" | sed 's/^# \{0,1\}//' >&2; exit 2; }
WHICH="${ARGS[0]}"
SECONDS_EACH="${ARGS[1]}"
[[ "$SECONDS_EACH" =~ ^[0-9]+$ ]] || { echo "fuzz: SECONDS must be a whole number" >&2; exit 2; }

ALL=()
for dir in "$ROOT"/fuzz/corpus/*/; do ALL+=("$(basename "$dir")"); done
if [ "$WHICH" = all ]; then
    TARGETS=("${ALL[@]}")
else
    [ -d "$ROOT/fuzz/corpus/$WHICH" ] || { echo "fuzz: unknown target $WHICH (${ALL[*]})" >&2; exit 2; }
    TARGETS=("$WHICH")
fi

if [ "$BUILD" = 1 ]; then
    command -v clang++ >/dev/null ||
        { echo "fuzz: clang++ is missing (apt-get install clang libclang-rt-14-dev)" >&2; exit 1; }
    cmake -S "$ROOT" -B "$BUILD_DIR" -G Ninja -DCMAKE_CXX_COMPILER=clang++ \
        -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTARNVIK_FUZZ=ON -DTARNVIK_WERROR=ON >/dev/null
    cmake --build "$BUILD_DIR" -j2 --target "${TARGETS[@]/#/fuzz_}"
fi

# Leaks are checked by the fuzzer itself input by input; Qt's caches that live
# until exit are not leaks.
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1}"
export LC_ALL=C.UTF-8
STATUS=0
SUMMARY=()
for target in "${TARGETS[@]}"; do
    corpus="$ROOT/fuzz/corpus/$target"
    found="$BUILD_DIR/found/$target"
    artifacts="$BUILD_DIR/artifacts/$target/"
    log="$BUILD_DIR/logs/$target.log"
    rm -rf "$found"
    mkdir -p "$found" "$artifacts" "$(dirname "$log")"
    dict=()
    [ -f "$ROOT/fuzz/$target.dict" ] && dict=(-dict="$ROOT/fuzz/$target.dict")
    [ -f "$ROOT/fuzz/json.dict" ] && [ "$target" != terminal_settings ] && [ "${#dict[@]}" = 0 ] &&
        dict=(-dict="$ROOT/fuzz/json.dict")
    echo "fuzz: $target for $SECONDS_EACH s (log: $log)"
    set +e
    "$BUILD_DIR/fuzz/fuzz_$target" "$found" "$corpus" "${dict[@]}" \
        -max_total_time="$SECONDS_EACH" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
        -artifact_prefix="$artifacts" >"$log" 2>&1
    rc=$?
    set -e
    runs="$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)"
    last="$(grep -E '^#[0-9]+.*cov:' "$log" | tail -n 1 | sed -E 's/^#[0-9]+[[:space:]]+[A-Z]+[[:space:]]+//')"
    # The saved corpus becomes a small set of inputs (the hand-written seeds
    # always kept) that reaches every edge the corpus and this run reached;
    # finer features (hit counts) would keep thousands of files.
    before="$(find "$corpus" -type f | wc -l)"
    merged="$BUILD_DIR/merged/$target"
    rm -rf "$merged"
    mkdir -p "$merged"
    if "$BUILD_DIR/fuzz/fuzz_$target" -merge=1 -use_counters=0 "$merged" "$corpus" "$found" >>"$log" 2>&1; then
        find "$corpus" -type f ! -name 'seed-*' -delete
        find "$merged" -type f -exec cp -n {} "$corpus"/ \;
        # A seed that the merge picked was copied again under its hash.
        for seed in "$corpus"/seed-*; do
            [ -e "$seed" ] || continue
            rm -f "$corpus/$(sha1sum "$seed" | cut -d' ' -f1)"
        done
    fi
    after="$(find "$corpus" -type f | wc -l)"
    if [ "$rc" != 0 ]; then
        STATUS=1
        crash="$(ls -t "$artifacts" | head -n 1)"
        SUMMARY+=("$target: FAILED after ${runs:-?} runs; input $artifacts${crash:-?}; see $log")
        grep -E 'fuzz property failed|ERROR: AddressSanitizer|runtime error|deadly signal|uncaught' "$log" | head -n 5
    else
        SUMMARY+=("$target: ${runs:-?} runs in $SECONDS_EACH s; $last; corpus $before -> $after files")
    fi
done
echo
printf '%s\n' "${SUMMARY[@]}"
exit "$STATUS"
