# A plot of RESULTS.md from the data file that summarise.py writes into the
# current directory:   gnuplot -e 'plot_name="load"' plots.gp   (or "lookup")
set terminal pngcairo size 720,440 font "sans,10"
set grid
set key top right

if (plot_name eq "load") {
set output "load.png"
set title "Load of a signature file in the page cache"
set xlabel "file size (MiB)"
set ylabel "throughput (GB/s)"
set logscale x 2
set xtics (16, 64, 256)
set xrange [12:340]
set yrange [0:*]
plot "load.dat" using 1:2 with linespoints lw 2 title "zurin\\_init + zurin\\_shutdown", \
     "" using 1:3 with linespoints lw 2 title "the same, huge pages refused", \
     "" using 1:4 with linespoints lw 2 dt 2 title "anchor: fread into fresh malloc"
}

if (plot_name eq "lookup") {
set output "lookup.png"
set title "zurin\\_get\\_appid, random hits and misses, 1 thread"
set xlabel "entries in the application-digest table"
set ylabel "time per lookup (ns)"
set logscale x 10
set xrange [500:2e7]
set xtics auto
set format x "10^{%L}"
set yrange [0:*]
plot "lookup.dat" using 1:2 with linespoints lw 2 title "zurin\\_get\\_appid", \
     "" using 1:3 with linespoints lw 2 dt 2 title "anchor: glibc bsearch, memcmp comparator"
}
