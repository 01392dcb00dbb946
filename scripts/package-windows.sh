#!/usr/bin/env bash
# Makes the Windows release package: a per-user Windows Installer package (packaging/windows/velto.wxs,
# built with msitools' wixl) holding the cross-built velto.exe, the files its window needs and the
# program's icon. With --key it signs the package with minisign and prints the package's entry of the
# release manifest for "windows-x86_64".
#
#   bash scripts/package-windows.sh [--build-dir build-windows] [--exe FILE] [--out DIR]
#                                   [--key minisign.key] [--url https://.../velto-<version>-windows-x86_64.msi]
#
# The name, authors, description, identifier and version come from the application configuration
# (src/config/app_config.cpp), whose version must be the CMake project's. The package is
# <out>/velto-<version>-windows-x86_64.msi, its signature the same name plus ".minisig", signed with the
# trusted comment "velto <version> windows-x86_64" that the updater checks against the manifest.
# Everything but the manifest entry goes to standard error.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
platform=windows-x86_64

build_dir=$root/build-windows exe="" out="" key="" url=""
while [[ $# -gt 0 ]]; do
  case $1 in
    --build-dir) build_dir=$2; shift 2 ;;
    --exe) exe=$2; shift 2 ;;
    --out) out=$2; shift 2 ;;
    --key) key=$2; shift 2 ;;
    --url) url=$2; shift 2 ;;
    *) echo "package-windows.sh: unknown argument $1" >&2; exit 2 ;;
  esac
done
exe=${exe:-$build_dir/velto.exe}
out=${out:-$build_dir/package}
say() { echo "package-windows.sh: $*" >&2; }
[[ -f $exe ]] || { say "no program at $exe (build it first: bash scripts/build-windows.sh)"; exit 1; }
command -v wixl >/dev/null || { say "wixl is missing (apt-get install wixl)"; exit 1; }

# The identity as the application configuration states it, one "name=value" line each.
identity=$(python3 - "$root" <<'EOF'
import re, sys, uuid
root = sys.argv[1]
config = open(f"{root}/src/config/app_config.cpp", encoding="utf-8").read()
cmake = open(f"{root}/CMakeLists.txt", encoding="utf-8").read()
def member(name):
    found = re.search(r'\.' + name + r'\s*=\s*"([^"\\]*)"', config)
    if not found: sys.exit(f"package-windows.sh: no {name} in src/config/app_config.cpp")
    return found.group(1)
version = member("version")
project = re.search(r'project\(\s*velto\s+VERSION\s+([0-9.]+)', cmake)
if not project or project.group(1) != version:
    sys.exit(f"package-windows.sh: the configuration's version {version} is not the CMake project's "
             f"{project.group(1) if project else '(none)'}")
if not re.fullmatch(r'(0|[1-9][0-9]{0,2})\.(0|[1-9][0-9]{0,2})\.(0|[1-9][0-9]{0,4})', version) or \
        int(version.split('.')[0]) > 255 or int(version.split('.')[1]) > 255 or int(version.split('.')[2]) > 65535:
    sys.exit(f"package-windows.sh: {version} does not fit a Windows Installer version (255.255.65535)")
identifier = member("identifier")
# Fixed forever by the identifier: every release of the program shares the upgrade code; each
# version has a product code of its own.
base = uuid.uuid5(uuid.NAMESPACE_DNS, identifier)
for name, value in [("ProductName", member("product_name")), ("Manufacturer", member("authors")),
                    ("Description", member("description")), ("Version", version),
                    ("UpgradeCode", uuid.uuid5(base, "upgrade")), ("ProductCode", uuid.uuid5(base, "product " + version))]:
    print(f"{name}={value}")
EOF
)
version=$(sed -n 's/^Version=//p' <<<"$identity")

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
icon=$build_dir/icons/icon.ico
if [[ ! -f $icon ]]; then
  # A build for Windows has no host tools: draw the icon with the same code the Linux build uses.
  g++ -std=c++20 -O1 -I"$root/src" "$root/tools/make_icons.cpp" -lz -o "$work/make_icons"
  "$work/make_icons" "$work/icons"
  icon=$work/icons/icon.ico
fi

# wixl takes only relative source paths: the files are staged in one folder and named from there.
mkdir -p "$work/files"
cp "$exe" "$work/files/velto.exe"
cp "$icon" "$work/files/icon.ico"
defines=()
while IFS= read -r line; do defines+=(-D "$line"); done <<<"$identity"
defines+=(-D ExeSource=velto.exe -D IconSource=icon.ico)
loader=$(dirname "$exe")/WebView2Loader.dll
if [[ -f $loader ]]; then
  cp "$loader" "$work/files/WebView2Loader.dll"
  defines+=(-D WithLoader=yes -D LoaderSource=WebView2Loader.dll)
else
  defines+=(-D WithLoader=no)
fi

mkdir -p "$out"
package=$out/velto-$version-$platform.msi
rm -f "$package" "$package.minisig"
# wixl reports attributes it does not know on standard error; only its exit status counts.
package=$(cd "$out" && pwd)/$(basename "$package")
if ! (cd "$work/files" && wixl -a x64 "${defines[@]}" -o "$package" "$root/packaging/windows/velto.wxs") 2>"$work/wixl.log"; then
  cat "$work/wixl.log" >&2
  say "wixl failed"
  exit 1
fi
say "made $package"

if [[ -z $key ]]; then
  say "not signed (no --key): the package cannot be offered as an update"
  exit 0
fi
command -v minisign >/dev/null || { say "minisign is missing (apt-get install minisign)"; exit 1; }
minisign -S -s "$key" -m "$package" -x "$package.minisig" -t "velto $version $platform" >&2
say "signed $package.minisig"

if [[ -z $url ]]; then
  host=$(sed -n 's/.*kUpdateHost = "\([^"]*\)".*/\1/p' "$root/src/config/hosts.hpp")
  url=https://$host/rivuzezeded/windows/$(basename "$package")
fi
python3 - "$url" "$package.minisig" "$platform" <<'EOF'
import json, sys
url, signature_file, platform = sys.argv[1:]
signature = open(signature_file, encoding="utf-8").read()
print(json.dumps(platform) + ": " + json.dumps({"url": url, "signature": signature}, ensure_ascii=False))
EOF
