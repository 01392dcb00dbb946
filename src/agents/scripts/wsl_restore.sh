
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

START = __START__
END = __END__
TOP_LEVEL = ("model", "model_provider", "base_url", "openai_base_url", "forced_login_method",
             "experimental_bearer_token")
PROVIDER = "model_providers.rivuzezeded"


def fail(message):
    sys.stderr.write(message + "\n")
    sys.exit(1)


def sets_key(stripped, keys):
    for key in keys:
        if stripped.startswith(key) and stripped[len(key):len(key) + 1] in (" ", "\t", "="):
            return True
    return False


def lines_of(text):
    # Lines end at a line feed (with an optional carriage return) only: a U+2028 or U+0085 inside a
    # string or a comment is part of the line, not a break.
    lines = text.split("\n")
    if lines and lines[-1] == "":
        lines.pop()
    return [line[:-1] if line.endswith("\r") else line for line in lines]


def without_marked_blocks(text, path):
    while START in text and END in text:
        before, rest = text.split(START, 1)
        if END not in rest:
            fail("%s has the line %s ahead of %s; fix the file by hand" % (path, END, START))
        after = rest.split(END, 1)[1]
        text = before.rstrip() + "\n" + after.lstrip("\n")
    return text


def main():
    path = sys.argv[1]
    try:
        with io.open(path, "r", encoding="utf-8", newline="") as handle:
            original = handle.read()
    except (OSError, UnicodeError) as error:
        fail("Could not read %s: %s" % (path, error))
    text = without_marked_blocks(original, path)

    kept = []
    in_table = False
    skipping = False
    for line in lines_of(text):
        stripped = line.strip()
        if stripped.startswith("["):
            in_table = True
            name = stripped.split("]", 1)[0].lstrip("[").strip()
            skipping = name == PROVIDER or name.startswith(PROVIDER + ".")
        if skipping:
            continue
        if not in_table and sets_key(stripped, TOP_LEVEL):
            continue
        kept.append(line)

    result = "\n".join(kept).rstrip()
    if result:
        result += "\n"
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
