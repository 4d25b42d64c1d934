#!/usr/bin/python3
"""Compares the tracker players with openmpt123 on real modules.

Each module is rendered twice at 48 kHz: by libzavi (build/release) through the public C
interface, opened as a stream with ZAVI_EXACTLENGTH, and by openmpt123 with linear interpolation
and its first subsong only: the engine plays a song from order 0 to its first repeated row, where
openmpt123 by default goes on with the orders that no jump reaches.
The table gives both lengths (openmpt123's from its --info duration, as its rendered files are
padded to whole output buffers), their difference, and the correlation of the short-time loudness
(RMS of the mono sum over 400 ms windows, in dB). A module passes when the lengths agree within
1 % and the loudness correlates at 0.9 or better.

Usage: scripts/music_compare.py FILE_OR_FOLDER...
Needs openmpt123 and python3-numpy (Debian packages); modules are not part of the repository.
"""
import ctypes
import math
import os
import shutil
import subprocess
import sys
import tempfile
import wave

import numpy

RATE = 48000
WINDOW = RATE * 400 // 1000
EXTENSIONS = (".mod", ".s3m", ".xm", ".it")
ZAVI_VERSION = 0x00020313
ZAVI_OUTPUTTYPE_NOSOUND_NRT = 4
ZAVI_CREATESTREAM = 0x80
ZAVI_EXACTLENGTH = 0x4000
ZAVI_TIMEUNIT_PCM = 0x2


def library():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    lib = ctypes.CDLL(os.path.join(root, "build", "release", "libzavi.so"))
    system = ctypes.c_void_p()
    if lib.ZAVI_System_Create(ctypes.byref(system), ZAVI_VERSION) != 0:
        sys.exit("ZAVI_System_Create failed")
    lib.ZAVI_System_SetOutput(system, ZAVI_OUTPUTTYPE_NOSOUND_NRT)
    if lib.ZAVI_System_Init(system, 32, 0, None) != 0:
        sys.exit("ZAVI_System_Init failed")
    lib.ZAVI_Debug_Initialize(0, 0, None, None)
    return lib, system


def render_zavi(lib, system, path):
    sound = ctypes.c_void_p()
    result = lib.ZAVI_System_CreateSound(system, path.encode(), ZAVI_CREATESTREAM | ZAVI_EXACTLENGTH, None,
                                         ctypes.byref(sound))
    if result != 0:
        return None, "open failed (%d)" % result
    length = ctypes.c_uint()
    lib.ZAVI_Sound_GetLength(sound, ctypes.byref(length), ZAVI_TIMEUNIT_PCM)
    lib.ZAVI_Sound_SeekData(sound, 0)
    frames = length.value
    if frames == 0xFFFFFFFF:
        lib.ZAVI_Sound_Release(sound)
        return None, "length unknown"
    pcm = numpy.zeros(frames * 2, dtype=numpy.float32)
    chunk = RATE * 2
    done = 0
    while done < frames:
        count = min(chunk, frames - done)
        view = pcm[done * 2:(done + count) * 2]
        read = ctypes.c_uint()
        lib.ZAVI_Sound_ReadData(sound, view.ctypes.data_as(ctypes.c_void_p), count * 8, ctypes.byref(read))
        if read.value == 0:
            break
        done += read.value // 8
    lib.ZAVI_Sound_Release(sound)
    return pcm.reshape(-1, 2), None


def render_openmpt(path, folder):
    copy = os.path.join(folder, os.path.basename(path))
    shutil.copyfile(path, copy)
    subprocess.run(["openmpt123", "--quiet", "--render", "--force", "--samplerate", str(RATE), "--filter", "2", "--subsong", "0",
                    "--no-float", "--dither", "0", copy], check=True, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)
    with wave.open(copy + ".wav", "rb") as w:
        data = numpy.frombuffer(w.readframes(w.getnframes()), dtype=numpy.int16).astype(numpy.float32) / 32768.0
        return data.reshape(-1, w.getnchannels())


def openmpt_duration(path):
    info = subprocess.run(["openmpt123", "--info", "--subsong", "0", path], check=True, capture_output=True,
                          text=True).stdout
    for line in info.splitlines():
        if line.startswith("Duration"):
            minutes, seconds = line.split(":", 1)[1].strip().split(":")
            return int(minutes) * 60 + float(seconds)
    return 0.0


def loudness(pcm):
    mono = pcm.mean(axis=1)
    windows = len(mono) // WINDOW
    if windows == 0:
        return numpy.zeros(0)
    blocks = mono[:windows * WINDOW].reshape(windows, WINDOW)
    rms = numpy.sqrt((blocks.astype(numpy.float64) ** 2).mean(axis=1))
    return 20.0 * numpy.log10(numpy.maximum(rms, 1e-5))


def compare(lib, system, path, folder):
    ours, error = render_zavi(lib, system, path)
    if ours is None:
        return [os.path.basename(path), "-", "-", "-", "-", error]
    theirs = render_openmpt(path, folder)
    ours_s = len(ours) / RATE
    theirs_s = openmpt_duration(path)
    difference = (ours_s - theirs_s) / theirs_s * 100.0 if theirs_s else math.inf
    a = loudness(ours)
    b = loudness(theirs)
    n = min(len(a), len(b))
    correlation = float(numpy.corrcoef(a[:n], b[:n])[0, 1]) if n > 2 and a[:n].std() > 0 and b[:n].std() > 0 else 1.0
    verdict = "ok" if abs(difference) <= 1.0 and correlation >= 0.9 else "OUTLIER"
    return [os.path.basename(path), "%.2f" % ours_s, "%.2f" % theirs_s, "%+.2f %%" % difference,
            "%.3f" % correlation, verdict]


def modules(arguments):
    for argument in arguments:
        if os.path.isdir(argument):
            for folder, _, names in sorted(os.walk(argument)):
                for name in sorted(names):
                    if name.lower().endswith(EXTENSIONS):
                        yield os.path.join(folder, name)
        else:
            yield argument


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    lib, system = library()
    rows = [["module", "zavi s", "openmpt123 s", "length", "loudness r", ""]]
    with tempfile.TemporaryDirectory() as folder:
        for path in modules(sys.argv[1:]):
            rows.append(compare(lib, system, path, folder))
            print(" | ".join(rows[-1]), flush=True)
    print()
    widths = [max(len(row[i]) for row in rows) for i in range(len(rows[0]))]
    for row in rows:
        print("| " + " | ".join(cell.ljust(width) for cell, width in zip(row, widths)) + " |")
    lib.ZAVI_System_Release(system)


if __name__ == "__main__":
    main()
