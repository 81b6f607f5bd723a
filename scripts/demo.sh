#!/usr/bin/env bash
# Installs what is missing, builds, lists the plug-ins, and decodes one sample
# file per plug-in, made by the project itself, to WAV with its metadata.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh

# Only what the demo runs: the player, its plug-ins and engine modules, and
# the sample maker. The build log is shown only when the build fails.
echo "== building the player (the first time about 4 minutes of CPU, shared among the cores: that long on one; seconds after)"
log=$(mktemp)
trap 'rm -f "$log"' EXIT
if ! { cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release &&
  cmake --build build/release -j "$(nproc)" --target player_files make_fixture; } >"$log" 2>&1; then
  cat "$log"
  exit 1
fi

player=build/release/player
make_fixture=build/release/tests/fixtures/make_fixture
out=build/demo
mkdir -p "$out"

echo "== plug-ins"
"$player/zbplay" --list

# kind of sample file : file name
samples=(
  "wave:tone.wav"
  "au:tone.au"
  "wave-ima-adpcm:ima-adpcm.wav"
  "wave-ms-adpcm:ms-adpcm.wav"
  "ym:demo.ym"
  "vtx:scale.vtx"
  "8svx:chord.8svx"
  "tfd:chords.tfd"
  "hvl:demo.hvl"
  "gym:demo.gym"
  "cym:demo.cym"
  "psf:scale.psf"
  "bs:demo.bs"
  "midi:scale.mid"
  "ra144:tone-14.4.ra"
  "rm-ac3:tone-ac3.rm"
  "tta:tone.tta"
  "acm:tone.acm"
)
for sample in "${samples[@]}"; do
  IFS=: read -r kind file <<<"$sample"
  "$make_fixture" "$kind" "$out/$file"
  echo
  echo "== $file"
  "$player/zbplay" "$out/$file" -o "$out/$file.wav"
done

# Samples that Debian's encoders make at demo time.
ffmpeg -loglevel error -y -f lavfi -i "sine=frequency=440:duration=3" -ac 2 -c:a aac \
  -metadata title="Demo tone" -metadata artist="ffmpeg" "$out/tone.m4a"
flac -s -f --tag=TITLE="Demo tone" "$out/tone.wav" -o "$out/tone.flac"
ffmpeg -loglevel error -y -f lavfi -i "sine=frequency=440:duration=3" -ac 2 -c:a wmav2 \
  -metadata title="Demo tone" -metadata artist="ffmpeg" "$out/tone.wma"
for file in tone.m4a tone.flac tone.wma; do
  echo
  echo "== $file"
  "$player/zbplay" "$out/$file" -o "$out/$file.wav"
done
echo
echo "WAV files are in $out/"
