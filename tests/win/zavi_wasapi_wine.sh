#!/usr/bin/env bash
# The Windows outputs under Wine, on the private PulseAudio server's null sinks:
# - zavi_play plays a tone through WASAPI into the sink "out", and what parec records from the
#   sink's monitor must be that tone: 1000 Hz, peak 0.5 and RMS 0.5/sqrt(2);
# - played through spatial audio, the tone reaches the bed's front pair and is heard at 1000 Hz on
#   both sides; Wine folds the twelve bed channels to the sink's two at a gain of its own, so the
#   level is only checked to be there;
# - a tone played into a second null sink, whose monitor is the default source, is recorded into a
#   sound by zavi_record through WASAPI capture and through the spatial output's capture, and the
#   recorded samples are that tone;
# - with no PulseAudio server to reach there is no device, and the system falls back to no sound.
#
# Wine's own audio thread may drop a few tens of milliseconds now and then, so each tone is
# measured over its longest stretch without a dropout, which must still be long.
#
#   zavi_wasapi_wine.sh ZAVI_PLAY.EXE ZAVI_RECORD.EXE WORK_DIR WINE_RUNNER
set -euo pipefail
play=$(realpath "$1")
recorder_program=$(realpath "$2")
work=$3
wine=$(realpath "$4")
stretch=$(dirname "$(realpath "$0")")/tone_stretch.awk
mkdir -p "$work"
cd "$work"
rm -f tone.wav tone.raw rec.raw captured.wav

sox -n -r 48000 -b 32 -e float -c 2 tone.wav synth 3 sine 1000 vol 0.5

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

# The longest unbroken stretch of one channel of a 48 kHz stereo recording (the sox input
# options before the file name): sets length (s), peak, rms and frequency (Hz). A step of 0.1
# between samples is beyond the steepest of the tone (0.065) and counts as a splice.
measure() {
    local channel=$1
    shift
    read -r length peak rms frequency < <(sox "$@" -t dat - remix "$channel" | awk -v rate=48000 -v jump=0.1 -f "$stretch")
    echo "channel $channel: unbroken for $length s, peak $peak, RMS $rms, frequency $frequency Hz"
}

# The played tone exactly: at least a second unbroken, peak 0.5, RMS 0.5/sqrt(2) = 0.353553 and
# 1000 Hz, each within 0.1 %.
expect_tone() {
    awk -v l="$length" -v p="$peak" -v r="$rms" -v f="$frequency" 'BEGIN {
        ok = (l >= 1) && (p > 0.4995 && p < 0.5005) && (r > 0.3532 && r < 0.3539) && (f > 999 && f < 1001)
        exit ok ? 0 : 1
    }' || { echo "$1" >&2; exit 1; }
}

trap 'kill "${recorder:-}" "${player:-}" 2>/dev/null || true; [ -n "${sink:-}" ] && pactl unload-module "$sink"' EXIT

record
for channel in 1 2; do
    measure "$channel" -t raw -r 48000 -e float -b 32 -c 2 rec.raw
    expect_tone "the tone recorded from WASAPI is not the one played"
done

record --spatial
for channel in 1 2; do
    measure "$channel" -t raw -r 48000 -e float -b 32 -c 2 rec.raw
    awk -v l="$length" -v p="$peak" -v f="$frequency" 'BEGIN {
        ok = (l >= 1) && (p > 0.1) && (f > 999 && f < 1001)
        exit ok ? 0 : 1
    }' || { echo "the tone played through the spatial bed was not heard" >&2; exit 1; }
done

# Capture: the tone plays into the sink "rec", the default source is its monitor, and zavi_record
# records two seconds of it from the default record driver into a sound and saves that.
sox tone.wav -t raw tone.raw repeat 3
sink=$(pactl load-module module-null-sink sink_name=rec rate=48000 format=float32le)
pactl set-default-source rec.monitor
for output in "" --spatial; do
    pacat --playback -d rec --format=float32le --rate=48000 --channels=2 --raw tone.raw &
    player=$!
    sleep 0.3
    rm -f captured.wav
    "$wine" "$recorder_program" captured.wav --seconds 2 $output
    kill "$player"
    wait "$player" || true
    for channel in 1 2; do
        measure "$channel" captured.wav
        expect_tone "the tone recorded into a sound through ${output:-WASAPI} capture is not the one played"
    done
done
pactl unload-module "$sink"
sink=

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
