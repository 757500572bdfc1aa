#!/usr/bin/env bash
# What --threads gains, measured in the same run.
#
#   bench/threads.sh [--scale S] [--rounds N] [--build DIR]
#
# Uses the roads layer of bench/run.sh (DIR/layers/scale-S, written first
# when missing), its copy in UTM zone 33N and a layer of one record. For N
# rounds (default 3), alternating:
#   W1, W2, WD   roads.shp with --threads 1, 2 and the default
#   U1, U2, UD   roads_utm.shp with --threads 1, 2 and the default
#   P, R         roads_utm.shp with a type map, without and with --routable
#                (default threads)
#   T1, TD       a layer of one point with --threads 1 and the default
# and prints UD / WD (target <= 2), W1 / WD (target >= 1.3), TD / T1
# (target <= 1, within the timer's noise) and R / P (target <= 2). Every
# threaded output must equal the --threads 1 output byte for byte.
set -euo pipefail

scale=1
rounds=3
build=""
while [ $# -gt 0 ]; do
    case "$1" in
        --scale) scale="$2"; shift 2 ;;
        --rounds) rounds="$2"; shift 2 ;;
        --build) build="$2"; shift 2 ;;
        -h|--help) sed -n '2,18p' "$0"; exit 0 ;;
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

layers="$build/layers/scale-$scale"
if [ ! -f "$layers/complete" ]; then
    rm -rf "$layers"
    mkdir -p "$layers"
    "$generator" --scale "$scale" "$layers"
    touch "$layers/complete"
fi
[ -f "$layers/roads_utm.prj" ] || "$projector" "$layers/roads.shp" 32633 "$layers/roads_utm"

scratch="$(mktemp -d "$layers/threads.XXXXXX")"
trap 'rm -rf "$scratch"' EXIT
now() { local t="$EPOCHREALTIME"; echo "${t/./}"; }
median() { sort -g | awk '{ v[NR] = $1 } END { m = int((NR + 1) / 2); print (NR % 2) ? v[m] : (v[m] + v[m + 1]) / 2 }'; }
seconds() { awk -v us="$1" 'BEGIN { printf "%.3f", us / 1e6 }'; }

printf '0x01 = 0x01 2\n0x02 = 0x02 2\n0x03 = 0x03 1\n0x04 = 0x04 1\n0x05 = 0x05\n0x06 = 0x06\n0x07 = 0x07\n0x0a = 0x0a\n0x16 = 0x16\n' \
    > "$scratch/roads.types"
# A layer of one point: the points layer's first record, its three files
# cut by hand.
tinyShp="$scratch/tiny"
python3 - "$layers/pois" "$tinyShp" <<'EOF'
import struct, sys
src, dst = sys.argv[1], sys.argv[2]
shp = open(src + ".shp", "rb").read()
rec_len = struct.unpack(">i", shp[100 + 4:100 + 8])[0] * 2 + 8
body = shp[100:100 + rec_len]
header = bytearray(shp[:100])
header[24:28] = struct.pack(">i", (100 + rec_len) // 2)
open(dst + ".shp", "wb").write(bytes(header) + body)
shx = bytearray(shp[:100])
shx[24:28] = struct.pack(">i", (100 + 8) // 2)
open(dst + ".shx", "wb").write(bytes(shx) + struct.pack(">ii", 50, (rec_len - 8) // 2))
dbf = open(src + ".dbf", "rb").read()
header_len = struct.unpack("<H", dbf[8:10])[0]
record_len = struct.unpack("<H", dbf[10:12])[0]
out = bytearray(dbf[:header_len])
out[4:8] = struct.pack("<I", 1)
open(dst + ".dbf", "wb").write(bytes(out) + dbf[header_len:header_len + record_len] + b"\x1a")
EOF

# run <row> <output> <arguments...>: one timed run.
run() {
    local row=$1 out=$2
    shift 2
    local start
    start="$(now)"
    "$program" -q -o "$out" "$@"
    echo $(($(now) - start)) >> "$scratch/$row"
}

identical=yes
for ((round = 1; round <= rounds; ++round)); do
    for layer in roads roads_utm; do
        prefix=W; [ "$layer" = roads ] || prefix=U
        run "${prefix}1" "$scratch/${prefix}1.mp" --threads 1 "$layers/$layer.shp" TYPE NAME
        run "${prefix}2" "$scratch/${prefix}2.mp" --threads 2 "$layers/$layer.shp" TYPE NAME
        run "${prefix}D" "$scratch/${prefix}D.mp" "$layers/$layer.shp" TYPE NAME
        cmp -s "$scratch/${prefix}1.mp" "$scratch/${prefix}2.mp" || identical=no
        cmp -s "$scratch/${prefix}1.mp" "$scratch/${prefix}D.mp" || identical=no
    done
    run P "$scratch/P.mp" --type-map "$scratch/roads.types" "$layers/roads_utm.shp" TYPE NAME
    run R "$scratch/R.mp" --routable --type-map "$scratch/roads.types" "$layers/roads_utm.shp" TYPE NAME
    run R1 "$scratch/R1.mp" --threads 1 --routable --type-map "$scratch/roads.types" "$layers/roads_utm.shp" TYPE NAME
    cmp -s "$scratch/R.mp" "$scratch/R1.mp" || identical=no
    for ((i = 0; i < 20; ++i)); do
        run T1 "$scratch/T1.mp" --threads 1 "$tinyShp.shp" TYPE NAME
        run TD "$scratch/TD.mp" "$tinyShp.shp" TYPE NAME
    done
    cmp -s "$scratch/T1.mp" "$scratch/TD.mp" || identical=no
done

for row in W1 W2 WD U1 U2 UD P R R1 T1 TD; do eval "$row=\$(median < \"\$scratch/$row\")"; done
echo "scale $scale, $rounds rounds, $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg)"
echo "  W1 WGS 84, --threads 1     median $(seconds "$W1") s"
echo "  W2 WGS 84, --threads 2     median $(seconds "$W2") s"
echo "  WD WGS 84, default         median $(seconds "$WD") s"
echo "  U1 UTM, --threads 1        median $(seconds "$U1") s"
echo "  U2 UTM, --threads 2        median $(seconds "$U2") s"
echo "  UD UTM, default            median $(seconds "$UD") s"
echo "  P  UTM, type map           median $(seconds "$P") s"
echo "  R  UTM, type map, routable median $(seconds "$R") s (--threads 1: $(seconds "$R1") s)"
echo "  T1 one record, --threads 1 median $(seconds "$T1") s"
echo "  TD one record, default     median $(seconds "$TD") s"
awk -v w1="$W1" -v wd="$WD" -v u1="$U1" -v ud="$UD" -v p="$P" -v r="$R" -v t1="$T1" -v td="$TD" 'BEGIN {
    printf "  UTM / WGS 84 (default) = %.2f (target <= 2; with --threads 1: %.2f)\n", ud / wd, u1 / w1
    printf "  WGS 84 --threads 1 / default = %.2f (target >= 1.3); UTM %.2f\n", w1 / wd, u1 / ud
    printf "  one record, default / --threads 1 = %.2f (target <= 1)\n", td / t1
    printf "  routable / plain, UTM = %.2f (target <= 2)\n", r / p
}'
echo "  outputs identical for every thread count: $identical"
if [ "$identical" != yes ]; then
    echo "FAILED: a threaded output differed from the single-threaded one" >&2
    exit 1
fi
