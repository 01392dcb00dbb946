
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
import json
import sys

START = __START__
END = __END__
MODEL = __MODEL__
API_BASE_URL = __API_BASE_URL__
API_KEY = "__API_KEY_TOML__"
COMPETING = ("model", "model_provider", "openai_base_url", "forced_login_method",
             "experimental_bearer_token")


def fail(message):
    sys.stderr.write(message + "\n")
    sys.exit(1)


def toml_string(value):
    # A JSON string literal is a TOML basic string, except that TOML wants DEL escaped.
    return json.dumps(value, ensure_ascii=False).replace("\x7f", "\\u007f")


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
            text = handle.read()
    except (OSError, UnicodeError) as error:
        fail("Could not read %s: %s" % (path, error))
    text = without_marked_blocks(text, path)

    kept = []
    in_table = False
    for line in lines_of(text):
        stripped = line.strip()
        if stripped.startswith("["):
            in_table = True
        if not in_table and sets_key(stripped, COMPETING):
            continue
        kept.append(line)

    block = "\n".join([
        START,
        "model = " + toml_string(MODEL),
        'model_provider = "rivuzezeded"',
        "",
        "[model_providers.rivuzezeded]",
        'name = "RivuzEzeded"',
        "base_url = " + toml_string(API_BASE_URL),
        'wire_api = "responses"',
        "requires_openai_auth = true",
        "supports_websockets = false",
        "experimental_bearer_token = " + toml_string(API_KEY),
        END,
        "",
    ])

    body = "\n".join(kept).strip("\n")
    lines = body.split("\n") if body else []
    index = len(lines)
    for number, line in enumerate(lines):
        if line.strip().startswith("["):
            index = number
            break
    before = "\n".join(lines[:index]).rstrip()
    after = "\n".join(lines[index:]).strip("\n")
    parts = [part for part in (before, block.rstrip(), after) if part]
    try:
        with io.open(path, "w", encoding="utf-8", newline="") as handle:
            handle.write("\n\n".join(parts) + "\n")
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
