#!/usr/bin/env python3
"""Compares the mixing scene's mix from two builds of the library, sample by sample.

    zavi_mixing_compare.py BUILD_DIR OTHER_BUILD_DIR [VOICES BLOCK BLOCKS]

BUILD_DIR's zavi_mixing_render writes the scene (bench/render/mixing_render.cpp; by default the
speed table's 256 voices in 512-frame blocks, 200 blocks) once with its own libzavi.so and once
with OTHER_BUILD_DIR's on the loader's path, for example a build of an older commit made with
`cmake --build --preset PRESET --target zavi`. The public interface the program uses must be the
same in both. A library for another processor is run by its own build's zavi_mixing_render, so
that an Arm64 build's mix is compared with an x86-64 one's; an Arm64 program runs under
qemu-aarch64. Prints the largest difference of a sample and how many samples differ at all;
fails when the largest is above 1e-6 or the lengths differ.
"""
import array
import os
import struct
import subprocess
import sys
import tempfile
from pathlib import Path

TOLERANCE = 1e-6
ELF_MACHINE_AARCH64 = 0xB7
WAVE_FORMAT_IEEE_FLOAT = 3


def machine(binary: Path) -> int:
    with binary.open("rb") as file:
        return struct.unpack_from("<H", file.read(20), 18)[0]


def emulator(program: Path) -> list:
    return ["qemu-aarch64", "-L", "/usr/aarch64-linux-gnu"] if machine(program) == ELF_MACHINE_AARCH64 else []


def render(program: Path, library_dir: Path, out: Path, scene: list) -> None:
    run = emulator(program)
    env = dict(os.environ)
    if run:
        # The guest's loader reads the path; qemu's own stays the host's.
        run += ["-E", f"LD_LIBRARY_PATH={library_dir}"]
    else:
        env["LD_LIBRARY_PATH"] = str(library_dir)
    subprocess.run(run + [str(program), str(out)] + scene, check=True, env=env)


def float_samples(path: Path) -> array.array:
    data = path.read_bytes()
    if data[:4] != b"RIFF" or data[8:12] != b"WAVE":
        sys.exit(f"{path}: not a WAV file")
    at = 12
    samples = None
    while at + 8 <= len(data):
        tag, size = data[at:at + 4], struct.unpack_from("<I", data, at + 4)[0]
        body = data[at + 8:at + 8 + size]
        if tag == b"fmt " and struct.unpack_from("<H", body, 0)[0] != WAVE_FORMAT_IEEE_FLOAT:
            sys.exit(f"{path}: not 32-bit float samples")
        if tag == b"data":
            samples = array.array("f")
            samples.frombytes(body[:len(body) // 4 * 4])
        at += 8 + size + (size & 1)
    if samples is None:
        sys.exit(f"{path}: no data chunk")
    return samples


def main() -> None:
    if len(sys.argv) not in (3, 6):
        sys.exit(__doc__)
    build, other = Path(sys.argv[1]).resolve(), Path(sys.argv[2]).resolve()
    program = build / "zavi_mixing_render"
    for needed in (program, other / "libzavi.so"):
        if not needed.exists():
            sys.exit(f"{needed} is not built")
    other_program = program
    if machine(other / "libzavi.so") != machine(program):
        other_program = other / "zavi_mixing_render"
        if not other_program.exists():
            sys.exit(f"{other_program} is not built")
    scene = sys.argv[3:]
    with tempfile.TemporaryDirectory() as folder:
        mine, theirs = Path(folder) / "mine.wav", Path(folder) / "theirs.wav"
        render(program, build, mine, scene)
        render(other_program, other, theirs, scene)
        a, b = float_samples(mine), float_samples(theirs)
    if len(a) != len(b):
        sys.exit(f"the mixes differ in length: {len(a)} and {len(b)} samples")
    differences = [abs(x - y) for x, y in zip(a, b)]
    largest = max(differences, default=0.0)
    differing = sum(1 for d in differences if d != 0.0)
    peak = max((abs(x) for x in a), default=0.0)
    print(f"{len(a) // 2} stereo frames, peak {peak:.4f}: largest difference {largest:.3g}, "
          f"{differing} of {len(a)} samples differ")
    sys.exit(0 if largest <= TOLERANCE else 1)


if __name__ == "__main__":
    main()
