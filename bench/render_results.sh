#!/usr/bin/env bash
# Turns the `result` rows of the benchmarks (key=value fields, tab-separated)
# into <out>/table.md and, with gnuplot, <out>/performance.svg.
#
#   bench/render_results.sh <results.tsv> <out-dir>
set -euo pipefail
results=$1
out=$2

# One line per row for both the table and the chart, fields by name.
rows=$out/rows.tsv
awk -F'\t' '
  function peer_of(name) {
    if (name ~ /^des_/) return "OpenSSL"
    if (name ~ /^cp[0-9]/) return "ICU"
    if (name ~ /^props_/) return "java.util.Properties"
    if (name == "tarvo_exit0_beyond_lookups") return "floor_client --lookups"
    if (name ~ /^tarvo_exit0|^floor_lookups/) return "floor_client"
    if (name ~ /^nlsprint_|^true_floor/) return "gettext"
    if (name ~ /^(upload|print)_/) return "nc"
    if (name ~ /^wine_/) return "minimal Win32 client"
    return "?"
  }
  {
    delete f
    for (i = 2; i <= NF; i++) { k = substr($i, 1, index($i, "=") - 1); f[k] = substr($i, index($i, "=") + 1) }
    print f["name"], peer_of(f["name"]), f["kind"], f["ours_s"], f["peer_s"], f["ratio"], f["q1"], f["q3"],
          f["rounds"], f["goal"], f["bytes"], f["ours_peak_kib"], f["peer_peak_kib"]
  }' OFS='\t' "$results" >"$rows"

LC_ALL=C awk -F'\t' '
  function figure(seconds, bytes) {
    if (bytes > 0) return sprintf("%.0f MB/s", bytes / seconds / 1e6)
    if (seconds >= 1e-3) return sprintf("%.3f ms", seconds * 1e3)
    if (seconds >= 1e-6) return sprintf("%.1f µs", seconds * 1e6)
    return sprintf("%.1f ns", seconds * 1e9)
  }
  function met(goal, ratio) {
    if (goal ~ /^>=/) return ratio >= substr(goal, 3) + 0 ? "met" : "**not met**"
    if (goal ~ /^<=/) return ratio <= substr(goal, 3) + 0 ? "met" : "**not met**"
    return ""
  }
  BEGIN {
    print "| benchmark | peer | ours | peer | ratio (median) | quartiles | rounds | goal | | peak memory ours / peer |"
    print "|---|---|---:|---:|---:|---:|---:|---|---|---:|"
  }
  {
    kind = $3 == "speed" ? "speed" : "time"
    memory = $12 > 0 ? sprintf("%d / %d KiB", $12, $13) : ""
    printf "| `%s` | %s | %s | %s | %.2f (%s) | %.2f–%.2f | %d | %s | %s | %s |\n",
           $1, $2, figure($4, $11), figure($5, $11), $6, kind, $7, $8, $9,
           $10 == "-" ? "" : $10, met($10, $6), memory
  }' "$rows" >"$out/table.md"

# The chart: every row as "how many times faster than the peer" (the peer's
# time over ours, so a time ratio is turned over), its quartiles as the
# error bar, its goal as a mark; 1 is parity.
chart=$out/chart.dat
LC_ALL=C awk -F'\t' '{
    speed = $3 == "speed"
    value = speed ? $6 : 1 / $6
    low = speed ? $7 : 1 / $8
    high = speed ? $8 : 1 / $7
    goal = "NaN"
    if ($10 != "-") { g = substr($10, 3) + 0; goal = speed ? g : 1 / g }
    printf "%s\t%.4f\t%.4f\t%.4f\t%s\n", $1, value, low, high, goal
  }' "$rows" >"$chart"
count=$(wc -l <"$chart")
if [ "$count" -eq 0 ]; then
  echo "render_results: no rows in $results" >&2
  exit 1
fi
width=$((200 + 48 * count))
gnuplot <<GNUPLOT
set terminal svg size $width,520 dynamic font "sans,11" background "white"
set output "$out/performance.svg"
set title "Ours against each peer: median of alternating rounds, quartiles as bars"
set ylabel "peer's time / our time (above 1: ours is faster)"
set style fill solid 0.6 border -1
set boxwidth 0.6
set xtics rotate by -40 left noenhanced
set yrange [0:*]
set grid ytics
set key outside right top
set datafile separator "\t"
set bmargin 11
plot "$chart" using 0:2:xtic(1) with boxes lc rgb "#4a7ebb" title "ours (median)", \
     "" using 0:2:3:4 with yerrorbars lc rgb "black" pt -1 title "quartiles", \
     "" using 0:5 with points pt 9 ps 1.3 lc rgb "#c0392b" title "goal", \
     1 with lines dt 2 lc rgb "gray40" title "parity"
GNUPLOT
# gnuplot leaves blanks at some line ends; the tree keeps none.
sed -i 's/[[:space:]]*$//' "$out/performance.svg"
