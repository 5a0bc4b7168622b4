# peer-compare.sh - the comparison loop that first-frame.sh and idle-cpu.sh
# share; sourced, not run.
#
# The sourcing script defines measure_zevra (and measure_goxel) to print one
# figure, then calls `compare_with_goxel RUNS UNIT`: it measures the editor
# and, when the Debian package goxel is installed, Goxel, once each per
# repetition with the order alternating, prints every run, then median,
# minimum and maximum of each, and the ratio of the medians. A run that fails
# (the program ends early, the display goes away) is reported and left out.

compare_with_goxel() {
  local runs=$1 unit=$2 dir
  dir=$(mktemp -d)
  local programs=(zevra)
  if command -v goxel >/dev/null; then
    programs+=(goxel)
  else
    echo "goxel is not installed (apt-get install goxel): measuring zevra alone" >&2
  fi
  local r p value line order
  for r in $(seq 1 "$runs"); do
    order=("${programs[@]}")
    if [ $((r % 2)) -eq 0 ] && [ ${#programs[@]} -eq 2 ]; then order=(goxel zevra); fi
    line="run $r:"
    for p in "${order[@]}"; do
      if value=$("measure_$p"); then
        echo "$value" >>"$dir/$p"
        line+=" $p $value $unit"
      else
        line+=" $p failed (left out)"
      fi
    done
    echo "$line"
  done
  for p in "${programs[@]}"; do
    [ -s "$dir/$p" ] || { echo "$p: no run succeeded"; continue; }
    echo "$p: median $(stat_of "$dir/$p" median) $unit (min $(stat_of "$dir/$p" min)," \
      "max $(stat_of "$dir/$p" max)) over $(wc -l <"$dir/$p") runs"
  done
  if [ -s "$dir/zevra" ] && [ -s "$dir/goxel" ]; then
    awk -v z="$(stat_of "$dir/zevra" median)" -v g="$(stat_of "$dir/goxel" median)" \
      'BEGIN { if (g > 0) printf "zevra / goxel: %.2f\n", z / g }'
  fi
  rm -rf "$dir"
}

# The median, min or max of the numbers in a file, one a line.
stat_of() {
  sort -n "$1" | awk -v what="$2" '{ v[NR] = $1 } END {
    if (what == "min") x = v[1]
    else if (what == "max") x = v[NR]
    else x = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
    printf "%.1f\n", x }'
}
