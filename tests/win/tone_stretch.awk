# Reads one channel as sox writes it with "-t dat" ("time value" lines, ";" comments) and measures
# a tone over the longest stretch without a break: a break is a run of gap_run or more samples
# within floor of zero (a dropout) or a step between two samples larger than jump (a splice).
# Prints that stretch's length in seconds, its peak, its RMS and its frequency, counted from its
# rising zero crossings. Set rate, and jump above the steepest step of the tone measured.
#
#   sox IN -t dat - remix N | awk -v rate=48000 -v jump=0.1 -f tone_stretch.awk
function candidate(end) {
    if (end - start > best_n) {
        best_n = end - start
        best_start = start
    }
}
BEGIN {
    floor = 0.001
    gap_run = 8
    i = 0
    start = 0
    quiet = 0
    best_n = 0
}
/^;/ { next }
{
    v[i] = $2 + 0
    if (i > 0 && (v[i] - v[i - 1] > jump || v[i - 1] - v[i] > jump)) {
        candidate(i)
        start = i
    }
    if (v[i] < floor && v[i] > -floor) {
        if (++quiet == gap_run) candidate(i - gap_run + 1)
    } else {
        if (quiet >= gap_run) start = i
        quiet = 0
    }
    i++
}
END {
    if (quiet < gap_run) candidate(i)
    # 5 ms off each end, where the stretch meets its break.
    edge = int(rate / 200)
    from = best_start + edge
    to = best_start + best_n - edge
    peak = 0
    sum = 0
    crossings = 0
    for (j = from; j < to; j++) {
        a = v[j] < 0 ? -v[j] : v[j]
        if (a > peak) peak = a
        sum += v[j] * v[j]
        if (j > from && v[j - 1] < 0 && v[j] >= 0) {
            t = (j - 1) - v[j - 1] / (v[j] - v[j - 1])
            if (crossings == 0) first = t
            last = t
            crossings++
        }
    }
    n = to - from
    rms = (n > 0) ? sqrt(sum / n) : 0
    frequency = (crossings > 1) ? (crossings - 1) * rate / (last - first) : 0
    printf "%.4f %.6f %.6f %.3f\n", (n > 0) ? n / rate : 0, peak, rms, frequency
}
