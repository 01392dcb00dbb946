#!/usr/bin/env bash
# Installs what building, running and testing need on Debian 12, skipping what is already there.
# Waits for the dpkg lock rather than failing when another apt run holds it.
set -euo pipefail
cd "$(dirname "$0")/.."

PACKAGES=(
  build-essential cmake pkg-config git ca-certificates python3
  nlohmann-json3-dev libtomlplusplus-dev libcurl4-openssl-dev libsodium-dev libicu-dev libbrotli-dev
  libgtk-3-dev libwebkit2gtk-4.1-dev webkit2gtk-driver xvfb xauth xdg-utils xdotool wmctrl openbox
  libgtest-dev libgmock-dev libbenchmark-dev libcpp-httplib-dev
  nodejs npm chromium brotli minisign openssl fonts-noto-cjk clang libclang-rt-14-dev
  python3-fonttools python3-brotli fonts-open-sans zlib1g-dev
  # The Windows build: the cross compiler, Wine for its tests, and what building the Windows
  # dependencies from Debian's source packages needs (scripts/build-windows-deps.sh).
  g++-mingw-w64-x86-64-posix mingw-w64-tools binutils-mingw-w64-x86-64 wine wine64
  dpkg-dev autoconf automake libtool icu-devtools googletest
  # The Windows installer (scripts/package-windows.sh) and its tests under Wine.
  wixl msitools
)

# The Windows dependencies are built from Debian's source packages: their lists come from the deb-src
# entries of the release and its updates (the security suite serves no sources).
sources_list=/etc/apt/sources.list.d/velto-deb-src.sources
refresh_lists=0
if [[ ! -f $sources_list && ! -f ${sources_list%.sources}.list ]]; then
  SUDO=(); [[ $(id -u) -eq 0 ]] || SUDO=(sudo)
  # The same mirror as the binary packages' entries, without the security suite.
  if [[ -f /etc/apt/sources.list.d/debian.sources ]]; then
    awk 'BEGIN { RS = ""; ORS = "\n\n" } !/security/ { sub(/Types: deb\n/, "Types: deb-src\n"); print }' \
      /etc/apt/sources.list.d/debian.sources | "${SUDO[@]}" tee "$sources_list" >/dev/null
  else
    grep -E '^deb ' /etc/apt/sources.list | grep -v security | sed 's/^deb /deb-src /' \
      | "${SUDO[@]}" tee "${sources_list%.sources}.list" >/dev/null
  fi
  refresh_lists=1
fi

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
# node and npm may come from outside Debian's packages on a developer machine; accept them when present.
if command -v node >/dev/null && command -v npm >/dev/null; then
  filtered=()
  for p in "${missing[@]}"; do [[ "$p" == nodejs || "$p" == npm ]] || filtered+=("$p"); done
  missing=("${filtered[@]+"${filtered[@]}"}")
fi

if ((${#missing[@]} || refresh_lists)); then
  export DEBIAN_FRONTEND=noninteractive
  APT=(apt-get -o DPkg::Lock::Timeout=600 -y -q)
  SUDO=(); [[ $(id -u) -eq 0 ]] || SUDO=(sudo)
  # The lock timeout covers dpkg's lock; the package lists have a lock of their own, so retry on it.
  tries=0
  until out=$("${SUDO[@]}" "${APT[@]}" update 2>&1); do
    if grep -qE 'Could not get lock|Unable to lock' <<<"$out" && ((tries++ < 60)); then
      echo "apt-get update: waiting for another package run to finish..." >&2
      sleep 10
      continue
    fi
    echo "$out" >&2
    exit 1
  done
  echo "$out"
  if ((${#missing[@]})); then
    "${SUDO[@]}" "${APT[@]}" install --no-install-recommends "${missing[@]}"
  fi
fi

if [[ -f renderer/package-lock.json ]]; then
  if [[ ! -d renderer/node_modules ]] || [[ renderer/package-lock.json -nt renderer/node_modules/.package-lock.json ]]; then
    (cd renderer && npm ci --no-audit --no-fund)
  fi
fi

# The PowerShell grammar for the syntax check of the embedded scripts (a CTest test).
if [[ -f tests/agents/pslint/package-lock.json ]]; then
  if [[ ! -d tests/agents/pslint/node_modules ]] || [[ tests/agents/pslint/package-lock.json -nt tests/agents/pslint/node_modules/.package-lock.json ]]; then
    (cd tests/agents/pslint && npm ci --no-audit --no-fund)
  fi
fi

# The reference implementation of the application archive format, for the localizer script tests.
if [[ -f tests/agents/localizer/package-lock.json ]]; then
  if [[ ! -d tests/agents/localizer/node_modules ]] || [[ tests/agents/localizer/package-lock.json -nt tests/agents/localizer/node_modules/.package-lock.json ]]; then
    (cd tests/agents/localizer && npm ci --no-audit --no-fund)
  fi
fi

# The WebView2 SDK (headers and loader) for the Windows window, from NuGet into a cache outside the
# clone; the restore-only project pins the version and its lock file the package's hash.
WEBVIEW2_CACHE=${VELTO_NUGET_CACHE:-/var/cache/velto/nuget}
if [[ ! -f "$WEBVIEW2_CACHE/microsoft.web.webview2/1.0.3719.77/build/native/include/WebView2.h" ]]; then
  command -v dotnet >/dev/null || { echo "install-deps: the .NET client (dotnet) is needed for the WebView2 SDK" >&2; exit 1; }
  DOTNET_CLI_TELEMETRY_OPTOUT=1 DOTNET_NOLOGO=1 dotnet restore scripts/webview2-sdk/webview2-sdk.csproj \
    --packages "$WEBVIEW2_CACHE" --locked-mode \
    -p:BaseIntermediateOutputPath="$WEBVIEW2_CACHE/.restore/" -p:MSBuildProjectExtensionsPath="$WEBVIEW2_CACHE/.restore/"
fi
