# The benchmark's pictures, as SVG. bench/run.sh calls it with
#   kind='bars'  data=FILE out=FILE.svg   rows: input gridsim baseline wc-l read-floor (ms)
#   kind='threads' data=FILE out=FILE.svg rows: case-input default one-thread wc-l (ms)
#   kind='scale' data=FILE out=FILE.svg   rows: cells 0/1-ns int32-ns
set terminal svg size 860,440 dynamic font "sans,13" background "#ffffff"
set output out
set border 3
set tics nomirror
set grid ytics lc rgb "#dddddd"
set key outside right top vertical noopaque
if (kind eq 'bars') {
    set title "Wall time, median of the runs (log scale; lower is faster)"
    set ylabel "ms"
    set logscale y
    set yrange [0.5:*]
    set style data histograms
    set style histogram clustered gap 1
    set style fill solid 0.85 noborder
    set boxwidth 0.9
    set xtics scale 0
    plot data using 2:xtic(1) title "gridsim" lc rgb "#1f77b4", \
         '' using 3 title "textbook (std::cin >> int)" lc rgb "#d62728", \
         '' using 4 title "wc -l" lc rgb "#7f7f7f", \
         '' using 5 title "read floor (read(2) only)" lc rgb "#bcbd22"
}
if (kind eq 'threads') {
    # Twenty-odd labels of case and input: slanted steeply under a wider
    # picture, so that no two overlap.
    set terminal svg size 1100,520 dynamic font "sans,13" background "#ffffff"
    set output out
    set bmargin 9
    set title "Wall time, default against one thread and wc -l (lower is faster)"
    set ylabel "ms"
    set logscale y
    set style data histograms
    set style histogram clustered gap 1
    set style fill solid 0.85 noborder
    set boxwidth 0.9
    set xtics scale 0 rotate by 60 right font ",11"
    plot data using 2:xtic(1) title "gridsim, every core" lc rgb "#1f77b4", \
         '' using 3 title "gridsim, one core" lc rgb "#aec7e8", \
         '' using 4 title "wc -l" lc rgb "#7f7f7f"
}
if (kind eq 'scale') {
    set title "Cost a cell against the cells a grid has (start-up taken off)"
    set xlabel "cells per grid"
    set ylabel "ns a cell"
    set logscale x
    set logscale y
    set format x "%.0s%c"
    plot data using 1:2 title "0/1 cells" with linespoints lw 2 pt 7 lc rgb "#1f77b4", \
         '' using 1:3 title "int32 cells" with linespoints lw 2 pt 5 lc rgb "#ff7f0e"
}
