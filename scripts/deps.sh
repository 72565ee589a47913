#!/usr/bin/env bash
# Installs the Debian 12 packages the build and the tests need, only when one is missing.
set -euo pipefail
# cups-daemon, cups-client and cups-filters run the print-server tests; Debian ships CUPS's
# socket backend (socket://) in the package cups, so that comes too (without its recommends).
# libpappl-dev builds the printer application; cups-ipp-utils brings ipptool and its tests;
# chromium (driven by playwright-core from the npm registry) and libpam-wrapper (a login of the
# test's own) test its web pages.
# The text layout finds fonts with fontconfig (DejaVu Sans Mono from fonts-dejavu-core first),
# reads them with FreeType and subsets them with HarfBuzz; its tests read PDFs back with
# pdftotext (poppler-utils).
packages=(
  build-essential cmake ninja-build pkg-config ccache clang libclang-rt-14-dev
  zlib1g-dev libpng-dev libsqlite3-dev libssl-dev libpugixml-dev uuid-dev
  nlohmann-json3-dev libcli11-dev libgtest-dev libgmock-dev libbenchmark-dev
  libdw-dev libdeflate-dev libjpeg62-turbo-dev ghostscript libcups2-dev cups-core-drivers time
  cups-daemon cups-client cups-filters cups
  libpappl-dev libpam0g-dev cups-ipp-utils chromium libpam-wrapper
  libharfbuzz-dev libfreetype-dev libfontconfig-dev fonts-dejavu-core poppler-utils
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}" >&2
  sudo=""; [ "$(id -u)" = 0 ] || sudo="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -qq >/dev/null
  $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
# The browser tests' driver, pinned by tests/e2e/web/package-lock.json.
web="$(dirname "$0")/../tests/e2e/web"
if command -v npm >/dev/null && [ ! -d "$web/node_modules/playwright-core" ]; then
  (cd "$web" && npm ci --no-audit --no-fund >/dev/null)
fi
