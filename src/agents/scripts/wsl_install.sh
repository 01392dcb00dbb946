
set -eu
umask 077
# Everything runs inside one group whose input is /dev/null: the shell reads this script from its
# standard input, so a command that read that input would swallow the rest of the script, which would
# then end with status 0 and no output. Each python3 program reads its own quoted here-document, and
# every value filled in by the caller stands only inside a Python string literal there.
{
if ! command -v python3 >/dev/null 2>&1; then
  echo "python3 was not found in the WSL distribution; install python3 there and try again" >&2
  exit 127
fi

CODEX_DIR="$HOME/.codex"
CONFIG="$CODEX_DIR/config.toml"
AUTH="$CODEX_DIR/auth.json"

# The first existing backup of a file (in the shell's sort order), else nothing.
first_backup() {
  for candidate in "$1".rivuzezeded-backup-*; do
    if [ -f "$candidate" ]; then
      printf '%s\n' "$candidate"
      return 0
    fi
  done
  return 0
}

# Reuses the first backup of a file or copies the file once; prints the backup path, or nothing.
ensure_backup() {
  found=$(first_backup "$1")
  if [ -z "$found" ] && { [ -e "$1" ] || [ -L "$1" ]; }; then
    found="$1.rivuzezeded-backup-$(date +%Y%m%d%H%M%S)"
    cp "$1" "$found" || return 1
  fi
  printf '%s\n' "$found"
}

mkdir -p "$CODEX_DIR"

CONFIG_BACKUP=$(ensure_backup "$CONFIG")
if [ ! -e "$CONFIG" ]; then
  : >"$CONFIG"
fi
chmod 600 "$CONFIG" 2>/dev/null || true

python3 - "$CONFIG" <<'VELTO_PY'
import io
import sys

__CODEX_TEXT_PY__

MODEL = __MODEL__
API_BASE_URL = __API_BASE_URL__
API_KEY = "__API_KEY_TOML__"


def fail(message):
    sys.stderr.write(message + "\n")
    sys.exit(1)


def main():
    path = sys.argv[1]
    try:
        with io.open(path, "r", encoding="utf-8", newline="") as handle:
            current = handle.read()
    except (OSError, UnicodeError) as error:
        fail("Could not read %s: %s" % (path, error))
    text = build_codex_config_text(current, API_BASE_URL, MODEL, API_KEY)
    try:
        with io.open(path, "w", encoding="utf-8", newline="") as handle:
            handle.write(text)
    except OSError as error:
        fail("Could not write %s: %s" % (path, error))


main()
VELTO_PY

ensure_backup "$AUTH" >/dev/null

python3 - "$AUTH" <<'VELTO_PY'
import io
import json
import os
import sys

API_KEY = "__API_KEY_JSON__"


def main():
    path = sys.argv[1]
    text = '{\n  "OPENAI_API_KEY": ' + json.dumps(API_KEY, ensure_ascii=False) + "\n}\n"
    try:
        handle = os.open(path, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600)
        # An existing file keeps its mode through O_TRUNC: close it to others before the key goes in.
        try:
            os.fchmod(handle, 0o600)
        except OSError:
            pass
        with io.open(handle, "w", encoding="utf-8", newline="") as stream:
            stream.write(text)
    except OSError as error:
        sys.stderr.write("Could not write %s: %s\n" % (path, error))
        sys.exit(1)


main()
VELTO_PY

printf '%s\n%s\n' "$CONFIG" "$CONFIG_BACKUP"
} </dev/null
