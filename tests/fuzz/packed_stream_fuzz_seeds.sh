#!/bin/sh
# Makes a handful of packed bodies (Allegro's packed files without their signature) in the
# given folder, as seeds for the unpacker's fuzz target: text with repeats, a run of zeros
# and a short tone, packed by Allegro's pack tool.
set -e
out=${1:?usage: packed_stream_fuzz_seeds.sh FOLDER}
mkdir -p "$out"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

printf 'Great shot, great shot, right into the corner. Great shot.' > "$work/text"
head -c 3000 /dev/zero > "$work/zeros"
sox -V1 -n -r 8000 -b 16 -c 1 "$work/tone.wav" synth 0.02 sine 440
for name in text zeros tone.wav; do
    pack "$work/$name" "$work/$name.packed" >/dev/null
    tail -c +5 "$work/$name.packed" > "$out/$name"
done
