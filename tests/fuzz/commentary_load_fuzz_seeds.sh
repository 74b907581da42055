#!/bin/sh
# Makes a handful of unpacked .tc streams in the given folder, as seeds for the commentary
# reader's fuzz target (which packs each input itself): an empty commentary, one with tags
# and clips of every layout, one with a clip without sound, and one of version 2.
set -e
out=${1:?usage: commentary_load_fuzz_seeds.sh FOLDER}
mkdir -p "$out"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

sox -V1 -n -r 11025 -b 8  -c 1 "$work/u8_mono.wav"    synth 0.004 sine 440
sox -V1 -n -r 22050 -b 8  -c 2 "$work/u8_stereo.wav"  synth 0.002 sine 440 sine 660
sox -V1 -n -r 8000  -b 16 -c 1 "$work/s16_mono.wav"   synth 0.004 sine 440
sox -V1 -n -r 44100 -b 16 -c 2 "$work/s16_stereo.wav" synth 0.001 sine 440 sine 660

# header VERSION: the signature, seven reserved bytes, the version byte.
header() { printf 'Tarvo_tc\000\000\000\000\000\000\000'; printf "\\$(printf '%03o' "$1")"; }
# tags TITLE: the title in its 128-byte field, then empty author and comment fields.
tags() { printf '%s' "$1"; head -c $((128 - ${#1} + 256 + 1024)) /dev/zero; }
# int N: a little-endian 32-bit integer below 256.
int() { printf "\\$(printf '%03o' "$1")\\000\\000\\000"; }
# clip FILE: presence 1 and the WAV image.
clip() { printf '\001'; cat "$1"; }

{ header 1; tags ""; int 10; for e in 0 1 2 3 4 5 6 7 8 9; do int 0; done; } > "$out/empty.tc"

{
    header 1; tags "Seed"; int 10
    int 4; clip "$work/u8_mono.wav"; clip "$work/u8_stereo.wav"; clip "$work/s16_mono.wav"
    clip "$work/s16_stereo.wav"
    int 2; printf '\000'; clip "$work/u8_mono.wav"
    for e in 2 3 4 5 6 7 8 9; do int 0; done
} > "$out/clips.tc"

{ header 2; tags "Later"; int 10; int 1; clip "$work/u8_mono.wav"; } > "$out/version2.tc"
