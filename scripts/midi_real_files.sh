#!/usr/bin/env bash
# Plays every MIDI song of Debian's openttd-openmsx to its end through a bank the test writes, and
# prints each song's length by its own tempo map beside the length the player measured.
#   scripts/midi_real_files.sh [preset]   (default: release)
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=scripts/zavi_setup.sh
source scripts/zavi_setup.sh
preset=${1:-release}
./zavi.sh build "$preset"
mkdir -p "build/$preset/testwork"
ZAVI_MIDI_PLAY_ALL=1 ZAVI_TEST_WORKDIR="build/$preset/testwork" \
    "build/$preset/zavi_test_music" --gtest_filter='MidiRealFiles.*' 2>/dev/null | grep -E 'ms by|OK|FAILED|PASSED|SKIPPED'
