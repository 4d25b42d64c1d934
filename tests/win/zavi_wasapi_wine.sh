#!/usr/bin/env bash
# zavi_play plays a tone through WASAPI under Wine into the PulseAudio sink "out", and what parec
# records from the sink's monitor must be that tone: 1000 Hz, peak 0.5 and RMS 0.5/sqrt(2). Played
# through spatial audio, the tone reaches the bed's front pair and is heard at 1000 Hz on both
# sides; Wine folds the twelve bed channels to the sink's two at a gain of its own, so the level
# is only checked to be there. With no PulseAudio server to reach there is no device, and the
# system falls back to no sound.
#
#   zavi_wasapi_wine.sh ZAVI_PLAY.EXE WORK_DIR WINE_RUNNER
set -euo pipefail
play=$(realpath "$1")
work=$2
wine=$(realpath "$3")
mkdir -p "$work"
cd "$work"
rm -f tone.wav rec.raw

sox -n -r 48000 -b 32 -e float -c 2 tone.wav synth 2 sine 1000 vol 0.5

# Plays the tone with the options given while parec records the sink's monitor into rec.raw. A
# short record latency keeps what parec holds when it is stopped to a few milliseconds.
record() {
    rm -f rec.raw
    parec -d out.monitor --format=float32le --rate=48000 --channels=2 --raw --latency-msec=20 >rec.raw &
    recorder=$!
    # The monitor delivers silence from the moment parec is connected.
    for _ in $(seq 50); do
        [ -s rec.raw ] && break
        sleep 0.1
    done
    "$wine" "$play" tone.wav "$@"
    sleep 0.3
    kill "$recorder"
    wait "$recorder" || true
}

# One second of one channel, from 0.6 s into the tone: past the first moments in which the Wine
# process is still starting its own threads. Wine's own playback thread may still drop a few
# milliseconds into silence now and then, which the RMS bound allows (2.5 %); the peak must be exact.
measure() {
    stats=$(sox -t raw -r 48000 -e float -b 32 -c 2 rec.raw -n silence 1 10 0.01 trim 0.6 1 remix "$1" stat 2>&1)
    value() { awk -F: -v key="$1" '$1 ~ key { gsub(/ /, "", $2); print $2 }' <<<"$stats"; }
    length=$(value "Length")
    peak=$(value "Maximum amplitude")
    rms=$(value "RMS +amplitude")
    frequency=$(value "Rough +frequency")
    echo "channel $1: length $length s, peak $peak, RMS $rms, frequency $frequency Hz"
}

trap 'kill "${recorder:-}" 2>/dev/null || true' EXIT
record
for channel in 1 2; do
    measure "$channel"
    awk -v l="$length" -v p="$peak" -v r="$rms" -v f="$frequency" 'BEGIN {
        ok = (l == 1) && (p > 0.4995 && p < 0.5005) && (r > 0.3450 && r < 0.3553) && (f >= 995 && f <= 1005)
        exit ok ? 0 : 1
    }' || { echo "the tone recorded from WASAPI is not the one played" >&2; exit 1; }
done

record --spatial
for channel in 1 2; do
    measure "$channel"
    awk -v l="$length" -v p="$peak" -v f="$frequency" 'BEGIN {
        ok = (l == 1) && (p > 0.1) && (f >= 995 && f <= 1005)
        exit ok ? 0 : 1
    }' || { echo "the tone played through the spatial bed was not heard" >&2; exit 1; }
done

# No server: no device, and init falls back to no sound, which zavi_play reports and refuses.
set +e
output=$(PULSE_SERVER=unix:$work/no-server.sock "$wine" "$play" tone.wav 2>&1)
status=$?
set -e
if [ "$status" -ne 1 ] || ! grep -q "no audio device here (no output found)" <<<"$output"; then
    echo "without a device: status $status, output:" >&2
    echo "$output" >&2
    exit 1
fi
echo "without a device the system fell back to no sound"
