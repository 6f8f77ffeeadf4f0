#!/usr/bin/env bash
# Times two builds of korvel on the same image, side by side: the runs
# interleave in pairs whose order alternates (old new, new old, ...), so that a
# machine whose speed drifts slows both alike and neither gains from going
# first. Prints the median and the fastest run of each, the change of the new
# against the old, and checks that both write the same listing. Two copies of
# one program differ here by a percent or two: a smaller change is noise.
#
#   bench/compare.sh OLD NEW [IMAGE]
#
# OLD and NEW are korvel programs. IMAGE defaults to the 64 MiB image of
# bench/run.sh (build/bench/images/mix64.zeb, made when missing). RUNS=n sets
# the number of runs of each (default 15). With CALLGRIND=1 it also counts the
# instructions of each on the 1 MiB image, which do not drift.
#
# No change may make the listing slower than commit c21ac29, the baseline: OLD
# is that commit's bench build, NEW the change's, for example
#   git worktree add /tmp/korvel-c21ac29 c21ac29
#   (cd /tmp/korvel-c21ac29 && cmake --workflow --preset bench)
#   bench/compare.sh /tmp/korvel-c21ac29/build/bench/korvel build/bench/korvel
set -euo pipefail

if [ $# -lt 2 ] || [ $# -gt 3 ]; then
    echo "usage: bench/compare.sh OLD NEW [IMAGE]" >&2
    exit 2
fi
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
old=$(realpath "$1")
new=$(realpath "$2")
runs=${RUNS:-15}
images=$root/build/bench/images

makeimage() { # size in MiB
    local image=$images/mix$1.zeb
    if [ ! -s "$image" ]; then
        if [ ! -f "$root/build/bench/CMakeCache.txt" ]; then
            (cd "$root" && cmake --preset bench >/dev/null)
        fi
        cmake --build "$root/build/bench" --target korvel_benchimage >/dev/null
        mkdir -p "$images"
        "$root/build/bench/bench/korvel_benchimage" "$image" "$1M" "$images/mix$1.bin" >/dev/null
    fi
    echo "$image"
}

image=${3:-$(makeimage 64)}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

"$old" "$image" >"$work/old.lst" 2>/dev/null || true
"$new" "$image" >"$work/new.lst" 2>/dev/null || true
if ! cmp -s "$work/old.lst" "$work/new.lst"; then
    echo "compare.sh: the two programs write different listings of $image" >&2
    exit 1
fi
rm -f "$work/old.lst" "$work/new.lst"

# Milliseconds of one run to /dev/null.
timeone() {
    local start end
    start=$(date +%s%N)
    "$1" "$image" >/dev/null 2>&1 || true
    end=$(date +%s%N)
    echo $(((end - start) / 1000))
}

"$old" "$image" >/dev/null 2>&1 || true # warm the page cache
for ((i = 0; i < runs; i++)); do
    if ((i % 2 == 0)); then
        timeone "$old" >>"$work/old.us"
        timeone "$new" >>"$work/new.us"
    else
        timeone "$new" >>"$work/new.us"
        timeone "$old" >>"$work/old.us"
    fi
done

python3 - "$work/old.us" "$work/new.us" "$image" "$runs" <<'EOF'
import statistics, sys

old = [int(x) / 1000 for x in open(sys.argv[1])]
new = [int(x) / 1000 for x in open(sys.argv[2])]
print(f"{sys.argv[3]}, {sys.argv[4]} interleaved runs each, to /dev/null")
for name, runs in (("old", old), ("new", new)):
    print(f"  {name}: median {statistics.median(runs):8.1f} ms   fastest {min(runs):8.1f} ms")
median = statistics.median(new) / statistics.median(old) - 1
fastest = min(new) / min(old) - 1
print(f"  new against old: median {median * 100:+.1f}%, fastest {fastest * 100:+.1f}%"
      " (negative is faster)")
EOF

if [ "${CALLGRIND:-0}" = 1 ]; then
    small=$(makeimage 1)
    lines=$("$new" "$small" 2>/dev/null | wc -l)
    for which in old new; do
        program=${!which}
        valgrind --tool=callgrind --callgrind-out-file="$work/$which.cg" "$program" "$small" \
            >/dev/null 2>"$work/$which.log" || true
        total=$(grep -o 'Collected : [0-9]*' "$work/$which.log" | grep -o '[0-9]*$')
        echo "  $which: $total instructions on $small, $((total / lines)) a line ($lines lines)"
    done
fi
