unset key; unset tics; unset border
set xrange [0:6.3]; set yrange [-1.3:1.3]
plot sin(x) with lines lw 2, cos(x) with points pt 2 ps 1, 0.5*sin(2*x) with filledcurves y1=0 fs solid 0.8 noborder
