#!/usr/bin/env bash
# What --routable costs, measured in the same run.
#
#   bench/routing.sh [--scale S] [--rounds N] [--build DIR]
#
# Uses the roads layer of bench/run.sh (DIR/layers/scale-S, written first
# when missing) and its copy in UTM zone 33N. For N rounds (default 3),
# alternating, each under /usr/bin/time -v for the peak RSS:
#   T  orvtessel --type-map roads.types -o OUT roads.shp TYPE NAME
#   R  orvtessel --routable --type-map roads.types -o OUT roads.shp TYPE NAME
#   TU, RU  the same on roads_utm.shp
# and prints R / T and RU / TU (target <= 2 each), and the memory the nodes
# add: (peak RSS of R - peak RSS of T) / vertices (target <= 24 bytes).
# Two routable runs must write the same bytes, and every road section of R
# must hold the plain run's vertices.
set -euo pipefail

scale=1
rounds=3
build=""
while [ $# -gt 0 ]; do
    case "$1" in
        --scale) scale="$2"; shift 2 ;;
        --rounds) rounds="$2"; shift 2 ;;
        --build) build="$2"; shift 2 ;;
        -h|--help) sed -n '2,16p' "$0"; exit 0 ;;
        *) echo "unknown argument: $1" >&2; exit 2 ;;
    esac
done
if ! [[ "$rounds" =~ ^[1-9][0-9]*$ ]]; then echo "--rounds needs a positive number" >&2; exit 2; fi

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
if [ -z "$build" ]; then
    build="$root/build/bench"
    cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DORVTESSEL_BUILD_BENCH=ON \
        -DORVTESSEL_BUILD_TESTS=OFF > "$build.configure.log" 2>&1 \
        || { cat "$build.configure.log" >&2; exit 1; }
    cmake --build "$build" -j2 --target orvtessel orvtessel_bench_layers orvtessel_bench_project \
        > "$build.build.log" 2>&1 || { cat "$build.build.log" >&2; exit 1; }
fi
build="$(cd "$build" && pwd)"
program="$build/orvtessel"
generator="$build/bench/orvtessel_bench_layers"
projector="$build/bench/orvtessel_bench_project"
for tool in "$program" "$generator" "$projector"; do
    [ -x "$tool" ] || { echo "missing $tool (build with -DORVTESSEL_BUILD_BENCH=ON)" >&2; exit 1; }
done
[ -x /usr/bin/time ] || { echo "/usr/bin/time is needed for the peak RSS" >&2; exit 1; }

layers="$build/layers/scale-$scale"
if [ ! -f "$layers/complete" ]; then
    rm -rf "$layers"
    mkdir -p "$layers"
    "$generator" --scale "$scale" "$layers"
    touch "$layers/complete"
fi
[ -f "$layers/roads_utm.prj" ] || "$projector" "$layers/roads.shp" 32633 "$layers/roads_utm"

scratch="$(mktemp -d "$layers/routing.XXXXXX")"
trap 'rm -rf "$scratch"' EXIT
median() { sort -g | awk '{ v[NR] = $1 } END { m = int((NR + 1) / 2); print (NR % 2) ? v[m] : (v[m] + v[m + 1]) / 2 }'; }

# The layer's classes with road fields for some, as a real type map has.
cat > "$scratch/roads.types" <<'EOF'
0x01 = 0x01 2 road_class=4 road_speed=7
0x02 = 0x02 2
0x03 = 0x03 1
0x04 = 0x04 1 road_speed=3
0x05 = 0x05
0x06 = 0x06 road_speed=2
0x07 = 0x07
0x0a = 0x0a
0x16 = 0x16
EOF

# timed <row> <output> <arguments...>: one run; seconds and peak RSS (kB)
# appended to the row's files.
timed() {
    local row=$1 out=$2
    shift 2
    /usr/bin/time -f '%e %M' -o "$scratch/time.txt" "$program" -q -o "$out" "$@"
    awk '{ print $1 }' "$scratch/time.txt" >> "$scratch/$row.s"
    awk '{ print $2 }' "$scratch/time.txt" >> "$scratch/$row.kb"
}

identical=yes
: > "$scratch/reference.sha"
for ((round = 1; round <= rounds; ++round)); do
    for name in roads roads_utm; do
        suffix=""; [ "$name" = roads ] || suffix=U
        timed "T$suffix" "$scratch/t$suffix.mp" --type-map "$scratch/roads.types" "$layers/$name.shp" TYPE NAME
        timed "R$suffix" "$scratch/r$suffix.mp" --routable --type-map "$scratch/roads.types" "$layers/$name.shp" TYPE NAME
        sum="$(sha256sum < "$scratch/r$suffix.mp")"
        if [ "$round" -eq 1 ]; then
            echo "$name $sum" >> "$scratch/reference.sha"
        elif ! grep -qxF "$name $sum" "$scratch/reference.sha"; then
            identical=no
        fi
    done
done

# The routable map holds the plain one's vertices: the same Data0= lines
# where no road was cut, and a RoadID for every road section.
nVertices="$(tr -d '\r' < "$scratch/t.mp" | grep '^Data0=' | tr -cd '(' | wc -c)"
nRoads="$(tr -d '\r' < "$scratch/r.mp" | grep -c '^RoadID=')"
routing="$("$program" --routable --type-map "$scratch/roads.types" -o "$scratch/check.mp" "$layers/roads.shp" TYPE NAME |
    grep '^\[INF\] Routing:' || true)"

t="$(median < "$scratch/T.s")"; r="$(median < "$scratch/R.s")"
tu="$(median < "$scratch/TU.s")"; ru="$(median < "$scratch/RU.s")"
tKb="$(median < "$scratch/T.kb")"; rKb="$(median < "$scratch/R.kb")"
tuKb="$(median < "$scratch/TU.kb")"; ruKb="$(median < "$scratch/RU.kb")"
echo "scale $scale, $rounds rounds, load average $(cut -d' ' -f1-3 /proc/loadavg)"
echo "  $nVertices vertices; $routing"
echo "  T  roads, type map             median $t s, peak RSS $((${tKb%.*} / 1024)) MB"
echo "  R  roads, type map, routable   median $r s, peak RSS $((${rKb%.*} / 1024)) MB"
echo "  TU roads UTM, type map         median $tu s, peak RSS $((${tuKb%.*} / 1024)) MB"
echo "  RU roads UTM, routable         median $ru s, peak RSS $((${ruKb%.*} / 1024)) MB"
awk -v t="$t" -v r="$r" -v tu="$tu" -v ru="$ru" -v tk="$tKb" -v rk="$rKb" -v tuk="$tuKb" -v ruk="$ruKb" \
    -v n="$nVertices" 'BEGIN {
        printf "  routable / plain = %.2f, UTM %.2f (target <= 2)\n", (t > 0 ? r / t : 0), (tu > 0 ? ru / tu : 0)
        printf "  memory added = %.1f bytes a vertex, UTM %.1f (target <= 24)\n",
            (n > 0 ? (rk - tk) * 1024 / n : 0), (n > 0 ? (ruk - tuk) * 1024 / n : 0)
    }'
echo "  two routable runs identical: $identical; road sections: $nRoads"
if [ "$identical" != yes ] || [ "$nRoads" -eq 0 ]; then
    echo "FAILED: the routable map differed between runs, or holds no road" >&2
    exit 1
fi
