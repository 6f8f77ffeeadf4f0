#!/usr/bin/env bash
# Times two builds of korvel-encode on the listing of the 64 MiB bench image,
# side by side: the runs interleave in pairs whose order alternates (old new,
# new old, ...), so that a machine whose speed drifts slows both alike. Prints
# the median and the fastest run of each and the change of the new against
# the old, and checks first that both write the same image.
#
#   bench/encodecompare.sh OLD NEW [LISTING]
#
# OLD and NEW are korvel-encode programs. LISTING defaults to the listing that
# bench/encode.sh writes (build/bench/images/mix64.lst). RUNS=n sets the
# number of runs of each (default 11).
set -euo pipefail

if [ $# -lt 2 ] || [ $# -gt 3 ]; then
    echo "usage: bench/encodecompare.sh OLD NEW [LISTING]" >&2
    exit 2
fi
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
old=$(realpath "$1")
new=$(realpath "$2")
listing=${3:-$root/build/bench/images/mix64.lst}
runs=${RUNS:-11}
[ -s "$listing" ] || { echo "encodecompare.sh: no listing $listing (run bench/encode.sh)" >&2; exit 2; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

"$old" -o "$work/old.zeb" "$listing" 2>/dev/null
"$new" -o "$work/new.zeb" "$listing" 2>/dev/null
if ! cmp -s "$work/old.zeb" "$work/new.zeb"; then
    echo "encodecompare.sh: the two programs write different images of $listing" >&2
    exit 1
fi

# The wall and the user time of one run, in milliseconds: on a shared
# machine the user time drifts less.
timeone() {
    local TIMEFORMAT='%3R %3U'
    { time "$1" -o "$work/out.zeb" "$listing" 2>/dev/null; } 2>"$work/one.time"
    awk '{print $1 * 1000, $2 * 1000}' "$work/one.time"
}

for ((i = 0; i < runs; i++)); do
    if ((i % 2 == 0)); then
        timeone "$old" >>"$work/old.ms"
        timeone "$new" >>"$work/new.ms"
    else
        timeone "$new" >>"$work/new.ms"
        timeone "$old" >>"$work/old.ms"
    fi
done

python3 - "$work/old.ms" "$work/new.ms" "$listing" "$runs" <<'PY'
import statistics, sys

def load(path):
    rows = [line.split() for line in open(path)]
    return [float(r[0]) for r in rows], [float(r[1]) for r in rows]

old, olduser = load(sys.argv[1])
new, newuser = load(sys.argv[2])
print(f"{sys.argv[3]}, {sys.argv[4]} interleaved runs each")
for name, runs, user in (("old", old, olduser), ("new", new, newuser)):
    print(f"  {name}: median {statistics.median(runs):8.1f} ms   fastest {min(runs):8.1f} ms"
          f"   user median {statistics.median(user):8.1f} ms")
median = statistics.median(new) / statistics.median(old) - 1
fastest = min(new) / min(old) - 1
user = statistics.median(newuser) / statistics.median(olduser) - 1
print(f"  new against old: median {median * 100:+.1f}%, fastest {fastest * 100:+.1f}%,"
      f" user {user * 100:+.1f}% (negative is faster)")
PY
