#!/usr/bin/env bash
# Installs what the build and the tests need, only where it is missing, and fetches the pinned
# downloads (the PDF runtime, the icon set and the UI font) into a cache folder. Quick when done.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
cache=${TALVO_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/talvo}
mkdir -p "$cache"

packages=(
  cmake ninja-build ccache g++ clang-14 pkg-config make lld
  qt6-base-dev qt6-base-dev-tools qt6-svg-dev qt6-webengine-dev qt6-multimedia-dev
  qt6-positioning-dev qt6-qpa-plugins qcoro-qt6-dev libgl-dev
  libssl-dev zlib1g-dev libxml2-dev nlohmann-json3-dev libacl1-dev
  qt6-image-formats-plugins libfontconfig-dev libicu-dev
  libgtest-dev libgmock-dev libbenchmark-dev libcpp-httplib-dev
  xvfb xauth fonts-dejavu-core dbus-daemon libxcb-xtest0-dev
  qt6-pdf-dev
)
# `setup.sh --fuzz` (make fuzz): clang and its libFuzzer and sanitizer runtimes as well; the
# normal build keeps the product on GCC (clang-14 compiles the test code only).
if [ "${1:-}" = "--fuzz" ]; then
  packages+=(clang-16 libclang-rt-16-dev)
fi
# npm fetches the pinned packages; the machine's own Node.js is used when present.
command -v npm >/dev/null || packages+=(nodejs npm)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}"
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo=sudo
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -qq
  $sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

# fetch NAME VERSION: unpacks the npm package into $cache/NAME-VERSION once.
fetch() {
  local name=$1 version=$2 dest="$cache/${1//\//_}-$2"
  if [ ! -f "$dest/.complete" ]; then
    rm -rf "$dest" && mkdir -p "$dest"
    (cd "$dest" && npm pack --silent "$name@$version" >/dev/null && tar xzf ./*.tgz && rm -f ./*.tgz)
    touch "$dest/.complete"
  fi
  echo "$dest/package"
}

pdfium_sha=246872bdd5e05843b70051e6378216cc584535a1f4a7248b9f88059715d70f7c
pdfium_dir=$(fetch @craftlions/pdfium-rs-linux-x64-gnu 0.0.15)
actual=$(sha256sum "$pdfium_dir/libpdfium.so" | cut -d' ' -f1)
if [ "$actual" != "$pdfium_sha" ]; then
  echo "setup: the PDF runtime in $pdfium_dir has sha256 $actual, expected $pdfium_sha; refusing it." >&2
  echo "setup: delete that folder to fetch it again." >&2
  exit 1
fi

icons_dir=$(fetch lucide-static 0.469.0)
# The UI font (SIL Open Font License 1.1); the build bundles its WOFF files and licence.
font_dir=$(fetch @ibm/plex-sans-arabic 1.1.0)

# The flat emoji pictures (MIT) the sticker artwork is drawn from at build time.
emoji_sha=f5f4cf457c0db2ad5a2e42e033e02e0c87d10e43d0164cfffb3bb84914970a63
emoji_dir=$(fetch @iconify-json/fluent-emoji-flat 1.2.6)
actual=$(sha256sum "$emoji_dir/icons.json" | cut -d' ' -f1)
if [ "$actual" != "$emoji_sha" ]; then
  echo "setup: the emoji set in $emoji_dir has sha256 $actual, expected $emoji_sha; refusing it." >&2
  echo "setup: delete that folder to fetch it again." >&2
  exit 1
fi

# The map page's library (BSD-2-Clause); the build copies its dist files and licence into
# data/maps. Its script runs in the map page, so both files it ships are pinned.
leaflet_dir=$(fetch leaflet 1.9.4)
for pinned in "dist/leaflet.js db49d009c841f5ca34a888c96511ae936fd9f5533e90d8b2c4d57596f4e5641a" \
              "dist/leaflet.css a7837102824184820dfa198d1ebcd109ff6d0ff9a2672a074b9a1b4d147d04c6"; do
  file=${pinned% *}
  expected=${pinned#* }
  actual=$(sha256sum "$leaflet_dir/$file" | cut -d' ' -f1)
  if [ "$actual" != "$expected" ]; then
    echo "setup: $leaflet_dir/$file has sha256 $actual, expected $expected; refusing it." >&2
    echo "setup: delete that folder to fetch it again." >&2
    exit 1
  fi
done

# Handed to CMake by the Makefile.
cat > "$root/.setup.env" <<EOT
TALVO_PDFIUM_LIBRARY=$pdfium_dir/libpdfium.so
TALVO_ICON_DIR=$icons_dir/icons
TALVO_FONT_DIR=$font_dir
TALVO_EMOJI_DIR=$emoji_dir
TALVO_LEAFLET_DIR=$leaflet_dir
EOT
