
set -eu
umask 077
# One group with /dev/null as its input, so that no command reads whatever input the shell was given;
# each python3 program reads its own quoted here-document. A python3 failure must stop the script, so
# every result is taken by a plain assignment (set -e applies there, not inside a test's arguments).
{
require_python3() {
  if ! command -v python3 >/dev/null 2>&1; then
    echo "python3 was not found in the WSL distribution; install python3 there and try again" >&2
    exit 127
  fi
}

CODEX_DIR="$HOME/.codex"
CONFIG="$CODEX_DIR/config.toml"
AUTH="$CODEX_DIR/auth.json"
changed=0

if [ -f "$CONFIG" ]; then
  require_python3
  config_changed=$(python3 - "$CONFIG" <<'VELTO_PY'
import io
import sys

__CODEX_TEXT_PY__


def fail(message):
    sys.stderr.write(message + "\n")
    sys.exit(1)


def main():
    path = sys.argv[1]
    try:
        with io.open(path, "r", encoding="utf-8", newline="") as handle:
            original = handle.read()
    except (OSError, UnicodeError) as error:
        fail("Could not read %s: %s" % (path, error))
    result = strip_codex_router_config(original)
    if result == original:
        print("0")
        return
    try:
        with io.open(path, "w", encoding="utf-8", newline="") as handle:
            handle.write(result)
    except OSError as error:
        fail("Could not write %s: %s" % (path, error))
    print("1")


main()
VELTO_PY
)
  if [ "$config_changed" = 1 ]; then
    chmod 600 "$CONFIG" 2>/dev/null || true
    changed=1
  fi
fi

if [ -f "$AUTH" ]; then
  require_python3
  auth_changed=$(python3 - "$AUTH" <<'VELTO_PY'
import collections
import io
import json
import os
import sys


KEY_PREFIX = __KEY_PREFIX__


def fail(message):
    sys.stderr.write(message + "\n")
    sys.exit(1)


def main():
    path = sys.argv[1]
    try:
        with io.open(path, "r", encoding="utf-8") as handle:
            text = handle.read()
    except (OSError, UnicodeError) as error:
        fail("Could not read %s: %s" % (path, error))
    try:
        value = json.loads(text, object_pairs_hook=collections.OrderedDict) if text.strip() \
            else collections.OrderedDict()
    except ValueError as error:
        fail("Could not parse JSON config %s: %s" % (path, error))
    # Only a service key is ours to take out; a key the user put there stays.
    key = value.get("OPENAI_API_KEY") if isinstance(value, dict) else None
    if not (isinstance(key, str) and len(key.encode("utf-8")) > 8 and key.startswith(KEY_PREFIX)):
        print("0")
        return
    del value["OPENAI_API_KEY"]
    try:
        if value:
            with io.open(path, "w", encoding="utf-8", newline="") as handle:
                handle.write(json.dumps(value, indent=2, ensure_ascii=False) + "\n")
        else:
            os.remove(path)
    except OSError as error:
        fail("Could not write %s: %s" % (path, error))
    print("1")


main()
VELTO_PY
)
  if [ "$auth_changed" = 1 ]; then
    changed=1
  fi
fi

printf '%s\n\n%s\n' "$CONFIG" "$changed"
} </dev/null
