#!/usr/bin/env bash
# Places the console programs in the C root's CODE folder under the names the
# settings use (links to the built programs), and a default centroid.setup
# when there is none, so that the default settings work.
#   scripts/install-programs.sh BUILD_DIR
set -euo pipefail
if [ $# -ne 1 ]; then
  echo "usage: $0 BUILD_DIR" >&2
  exit 2
fi
build_dir=$(cd "$1" && pwd)
drive_c=${VELMORA_DRIVE_C:-$HOME/.local/share/velmora/drive_c}
code="$drive_c/CODE"
mkdir -p "$code"

# Windows name in CODE, then the built program's name.
programs=(
  "Spotwell.exe Spotwell"
  "Gridfix1.exe Gridfix1"
  "Gridfix2.exe Gridfix2"
  "Gridfix3.exe Gridfix3"
  "pellucor1.dll pellucor1"
  "pellucor2.dll pellucor2"
  "batchrun batchrun"
)
for entry in "${programs[@]}"; do
  read -r windows_name built_name <<<"$entry"
  built=$(find "$build_dir" -path '*/CMakeFiles' -prune -o -type f -executable \
    -name "$built_name" -print | sort | head -n 1)
  if [ -z "$built" ]; then
    echo "not built yet, skipped: $built_name"
    continue
  fi
  # Names are matched without regard to case: an old link under another case
  # would shadow the new one. Only links are replaced, never a real file.
  while IFS= read -r -d '' old; do
    [ -L "$old" ] && rm -f -- "$old"
  done < <(find "$code" -maxdepth 1 -iname "$windows_name" -print0)
  if [ -e "$code/$windows_name" ] && [ ! -L "$code/$windows_name" ]; then
    echo "kept the existing file $code/$windows_name (not a link)"
    continue
  fi
  ln -sfn -- "$built" "$code/$windows_name"
  echo "$code/$windows_name -> $built"
done

# The default centroid setup: ten values, each padded to ten columns and
# followed by its comment, CR LF line ends. An existing file is kept.
if [ -z "$(find "$code" -maxdepth 1 -iname centroid.setup -print -quit)" ]; then
  tmp=$(mktemp "$code/.centroid.setup.XXXXXX")
  {
    printf '%-10s%s\r\n' ".FALSE." "verbose mode "
    printf '%-10s%s\r\n' "1.5" "inner edge of sky annulus in units of aperture radii "
    printf '%-10s%s\r\n' "3.5" "outer edge of sky annulus in units of aperture radii "
    printf '%-10s%s\r\n' "1.620" "default gain (1.62 = SNIFS)"
    printf '%-10s%s\r\n' "0.0" "wraparound threshold "
    printf '%-10s%s\r\n' "3.0" "SNR threshold "
    printf '%-10s%s\r\n' "10.0" "automatic rejection threshold on trail length, width, angle (#times Chauvenet)"
    printf '%-10s%s\r\n' "20" "minimum aperture size (tenths of a pixel) "
    printf '%-10s%s\r\n' "60" "maximum aperture size (tenths of a pixel) "
    printf '%-10s%s\r\n' "1" "aperture step size (tenths of a pixel) "
  } >"$tmp"
  chmod 644 "$tmp"
  mv -- "$tmp" "$code/centroid.setup"
  echo "wrote $code/centroid.setup with the default values"
fi
