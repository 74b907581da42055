#!/bin/sh
# Makes a handful of small WAV files with sox in the given folder, as seeds for the WAV
# reader's fuzz target: 8 and 16 bits, mono and stereo, and one with a LIST chunk.
set -e
out=${1:?usage: wav_codec_fuzz_seeds.sh FOLDER}
mkdir -p "$out"

sox -V1 -n -r 11025 -b 8  -c 1 "$out/u8_mono.wav"    synth 0.005 sine 440
sox -V1 -n -r 22050 -b 8  -c 2 "$out/u8_stereo.wav"  synth 0.005 sine 440 sine 660
sox -V1 -n -r 8000  -b 16 -c 1 "$out/s16_mono.wav"   synth 0.005 sine 440
sox -V1 -n -r 44100 -b 16 -c 2 "$out/s16_stereo.wav" synth 0.002 sine 440 sine 660

# sox's WAV writer drops --comment, so put a LIST/INFO chunk with the comment between the
# 36 bytes of header and format and the data chunk of a sox file.
sox -V1 -n -r 11025 -b 16 -c 1 "$out/plain.wav" synth 0.002 sine 440
{
    head -c 36 "$out/plain.wav"
    printf 'LIST\022\000\000\000INFOICMT\006\000\000\000Tarvo\000'
    tail -c +37 "$out/plain.wav"
} > "$out/s16_mono_list.wav"
rm "$out/plain.wav"
