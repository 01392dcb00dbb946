# The Codex configuration text edits, line for line the rules of the program's own (codex_config_text.cpp):
# both WSL scripts carry this text, so that a config.toml inside WSL ends up exactly as it would on
# Windows. Runs on python3 3.6 and later; nothing outside the standard library.
import json

START = __START__
END = __END__
KEPT = __KEPT__
PROVIDER_TABLE = "model_providers"
PROVIDER_NAME = "rivuzezeded"
INSTALL_KEYS = ("model", "model_provider", "openai_base_url", "forced_login_method",
                "experimental_bearer_token")
RESTORE_KEYS = ("model", "model_provider", "base_url", "openai_base_url", "forced_login_method",
                "experimental_bearer_token")
# The Unicode White_Space property (str.strip() alone would also take U+001C to U+001F).
WS = ("\t\n\x0b\x0c\r \x85\xa0\u1680\u2000\u2001\u2002\u2003\u2004\u2005\u2006\u2007\u2008\u2009"
      "\u200a\u2028\u2029\u202f\u205f\u3000")
BARE_KEY = frozenset("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_-")
ESCAPES = {"b": "\b", "t": "\t", "n": "\n", "f": "\f", "r": "\r", '"': '"', "\\": "\\"}
HEX = frozenset("0123456789abcdefABCDEF")

BLANK, COMMENT, HEADER, SETTING, CONTENT, OTHER = range(6)


def toml_string(value):
    # A JSON string literal is a TOML basic string, except that TOML wants DEL escaped.
    return json.dumps(value, ensure_ascii=False).replace("\x7f", "\\u007f")


def split_lines(text):
    # Lines end at a line feed (one carriage return before it dropped) only: a U+2028 or U+0085 inside
    # a string or a comment is part of the line, not a break.
    lines = text.split("\n")
    if lines and lines[-1] == "":
        lines.pop()
    return [line[:-1] if line.endswith("\r") else line for line in lines]


def without_bom(text):
    return text[1:] if text.startswith("\ufeff") else text


def trim_trailing_space(lines):
    while lines and not lines[-1].strip(WS):
        lines.pop()
    if lines:
        lines[-1] = lines[-1].rstrip(WS)


def finish(lines):
    trim_trailing_space(lines)
    text = "\n".join(lines)
    return text + "\n" if text else text


def skip_blanks(s, i):
    while i < len(s) and s[i] in " \t":
        i += 1
    return i


def parse_key_part(s, i):
    """One key part at i (bare, "basic" with escapes decoded, or 'literal'): (part, end) or None."""
    if i >= len(s):
        return None
    if s[i] == "'":
        end = s.find("'", i + 1)
        return None if end < 0 else (s[i + 1:end], end + 1)
    if s[i] == '"':
        part = []
        j = i + 1
        while j < len(s):
            c = s[j]
            if c == '"':
                return "".join(part), j + 1
            if c != "\\":
                part.append(c)
                j += 1
                continue
            j += 1
            if j >= len(s):
                return None
            if s[j] in ESCAPES:
                part.append(ESCAPES[s[j]])
                j += 1
                continue
            if s[j] not in "uU":
                return None
            digits = 4 if s[j] == "u" else 8
            code = s[j + 1:j + 1 + digits]
            if len(code) != digits or any(d not in HEX for d in code):
                return None
            point = int(code, 16)
            if point > 0x10FFFF or 0xD800 <= point <= 0xDFFF:
                return None
            part.append(chr(point))
            j += 1 + digits
        return None
    start = i
    while i < len(s) and s[i] in BARE_KEY:
        i += 1
    return None if i == start else (s[start:i], i)


def parse_key(s, i):
    """A dotted key at i, blanks allowed around the dots: (parts, index after the blanks) or None."""
    path = []
    while True:
        i = skip_blanks(s, i)
        found = parse_key_part(s, i)
        if found is None:
            return None
        path.append(found[0])
        i = skip_blanks(s, found[1])
        if i >= len(s) or s[i] != ".":
            return path, i
        i += 1


class TomlLines(object):
    """Follows the values of settings from line to line, so that a line inside a multi-line string or
    array is never taken for a table header, a setting or a marker."""

    STATEMENT, BASIC, LITERAL = range(3)

    def __init__(self):
        self.mode = self.STATEMENT
        self.depth = 0

    def in_value(self):
        return self.mode != self.STATEMENT or self.depth > 0

    def next(self, line):
        """(kind, path, valid, array, open, value) of one line."""
        if self.in_value():
            self.scan_value(line, 0)
            return CONTENT, None, False, False, self.in_value(), None
        t = line.lstrip(WS)
        if not t:
            return BLANK, None, False, False, False, None
        if t[0] == "#":
            return COMMENT, None, False, False, False, None
        if t[0] == "[":
            return self.header(t)
        found = parse_key(t, 0)
        if found is not None and found[1] < len(t) and t[found[1]] == "=":
            self.scan_value(t, found[1] + 1)
            return SETTING, found[0], False, False, self.in_value(), t[found[1] + 1:]
        return OTHER, None, False, False, False, None

    @staticmethod
    def header(t):
        array = len(t) > 1 and t[1] == "["
        found = parse_key(t, 2 if array else 1)
        broken = (HEADER, None, False, array, False, None)
        if found is None:
            return broken
        path, i = found
        for _ in range(2 if array else 1):
            if i >= len(t) or t[i] != "]":
                return broken
            i += 1
        rest = t[i:].lstrip(WS)
        if rest and rest[0] != "#":
            return broken
        return HEADER, path, True, array, False, None

    def scan_value(self, s, i):
        n = len(s)
        while i < n:
            if self.mode == self.BASIC:
                while i < n and s[i] != "\\" and s[i] != '"':
                    i += 1
                if i >= n:
                    return
                if s[i] == "\\":
                    i += 2
                elif s.startswith('"""', i):
                    i = self.close_multi_line(s, i, '"')
                else:
                    i += 1
                continue
            if self.mode == self.LITERAL:
                end = s.find("'''", i)
                if end < 0:
                    return
                i = self.close_multi_line(s, end, "'")
                continue
            c = s[i]
            if c == "#":
                return
            if c == '"' or c == "'":
                if s.startswith(c * 3, i):
                    self.mode = self.BASIC if c == '"' else self.LITERAL
                    i += 3
                else:
                    i = self.skip_one_line_string(s, i)
            elif c == "[" or c == "{":
                self.depth += 1
                i += 1
            elif c == "]" or c == "}":
                if self.depth > 0:
                    self.depth -= 1
                i += 1
                if self.depth == 0:
                    return
            else:
                i += 1

    def close_multi_line(self, s, at, quote):
        # Up to two more quotes right before the closing three still belong to the string.
        i = at + 3
        extra = 0
        while extra < 2 and i < len(s) and s[i] == quote:
            i += 1
            extra += 1
        self.mode = self.STATEMENT
        return i

    @staticmethod
    def skip_one_line_string(s, i):
        quote = s[i]
        i += 1
        while i < len(s) and s[i] != quote:
            if quote == '"' and s[i] == "\\":
                i += 1
            i += 1
        return i + 1


def classify(lines):
    reader = TomlLines()
    return [reader.next(line) for line in lines]


def setting_end(infos, i):
    """The index after the last line of the setting at i, or None when its value never ends."""
    while infos[i][4]:
        i += 1
        if i == len(infos):
            return None
    return i + 1


def is_provider_path(path):
    return len(path) >= 2 and path[0] == PROVIDER_TABLE and path[1] == PROVIDER_NAME


def kept_line_of(line):
    t = line.lstrip(WS)
    if not t.startswith(KEPT):
        return None
    t = t[len(KEPT):]
    return t[1:] if t.startswith(" ") else t


def remove_blocks(lines):
    """(lines without the marked blocks and stray marker lines, the blocks' kept lines, whether a
    marker line was there)."""
    infos = classify(lines)
    block_end = {}
    stray = set()
    opened = None
    found = False
    for i, line in enumerate(lines):
        if infos[i][0] != COMMENT:
            continue
        t = line.strip(WS)
        if t == START or t == END:
            found = True
        if t == START:
            if opened is not None:
                stray.add(opened)
            opened = i
        elif t == END:
            if opened is not None:
                block_end[opened] = i
                opened = None
            else:
                stray.add(i)
    if opened is not None:
        stray.add(opened)

    out = []
    kept = []
    i = 0
    while i < len(lines):
        if i in stray:
            i += 1
            continue
        if i not in block_end:
            out.append(lines[i])
            i += 1
            continue
        for k in range(i + 1, block_end[i]):
            line = kept_line_of(lines[k])
            if line is not None:
                kept.append(line)
        trim_trailing_space(out)
        i = block_end[i] + 1
        while i < len(lines) and lines[i] == "":
            i += 1
    return out, kept, found


def remove_provider_table(lines):
    infos = classify(lines)
    kept = []
    inside = False
    table = []
    known_table = True
    i = 0
    while i < len(lines):
        kind, path, valid, array = infos[i][:4]
        if kind == HEADER:
            inside = valid and not array and is_provider_path(path)
            known_table = valid and not array
            table = path if known_table else []
            if not inside:
                kept.append(lines[i])
            i += 1
            continue
        if inside:
            i += 1
            continue
        if kind == SETTING and known_table and is_provider_path(table + path):
            end = setting_end(infos, i)
            if end is not None:
                i = end
                continue
        kept.append(lines[i])
        i += 1
    return kept


def drop_top_level_keys(lines, keys):
    """(the lines that stay, the lines of the dropped top-level settings)."""
    infos = classify(lines)
    kept = []
    displaced = []
    top = True
    i = 0
    while i < len(lines):
        kind, path = infos[i][0], infos[i][1]
        if kind == HEADER:
            top = False
        if top and kind == SETTING and path[0] in keys:
            end = setting_end(infos, i)
            if end is not None:
                if not is_our_provider_setting(infos[i]):
                    displaced.extend(lines[i:end])
                i = end
                continue
        kept.append(lines[i])
        i += 1
    return kept, displaced


def first_header(lines):
    for i, info in enumerate(classify(lines)):
        if info[0] == HEADER:
            return i
    return len(lines)


def strip_blocks_and_provider(current):
    """(lines, kept lines, whether something of an install was there: a marker or the provider table)."""
    lines, kept, found = remove_blocks(split_lines(without_bom(current)))
    trim_trailing_space(lines)
    without_provider = remove_provider_table(lines)
    routed = found or len(without_provider) != len(lines)
    trim_trailing_space(without_provider)
    return without_provider, kept, routed


def is_our_provider_setting(info):
    """model_provider set to the service's provider: a line of an install, never one of the user's."""
    if info[0] != SETTING or info[1] != ["model_provider"]:
        return False
    value = info[5][skip_blanks(info[5], 0):]
    for quoted in ('"rivuzezeded"', "'rivuzezeded'"):
        if value.startswith(quoted):
            rest = value[len(quoted):].lstrip(WS)
            if not rest or rest[0] == "#":
                return True
    return False


def selects_our_provider(lines):
    for info in classify(lines):
        if info[0] == HEADER:
            return False
        if is_our_provider_setting(info):
            return True
    return False


def routing_block(api_base_url, model, api_key, kept):
    lines = [
        START,
        "model = " + toml_string(model),
        'model_provider = "rivuzezeded"',
        "",
        "[model_providers.rivuzezeded]",
        'name = "RivuzEzeded"',
        "base_url = " + toml_string(api_base_url),
        'wire_api = "responses"',
        "requires_openai_auth = true",
        "supports_websockets = false",
        "experimental_bearer_token = " + toml_string(api_key),
    ]
    lines.extend(KEPT + " " + line for line in kept)
    lines.append(END)
    return "\n".join(lines)


def build_codex_config_text(current, api_base_url, model, api_key):
    lines, kept, _ = strip_blocks_and_provider(current)
    body, displaced = drop_top_level_keys(lines, INSTALL_KEYS)
    # The user's own settings that the block displaces stay inside it, for the restore to put back.
    block = routing_block(api_base_url, model, api_key, kept + displaced)
    start = 0
    while start < len(body) and body[start] == "":
        start += 1
    end = len(body)
    while end > start and body[end - 1] == "":
        end -= 1
    body = body[start:end]
    if not body:
        return block + "\n"
    header = first_header(body)
    if header == len(body):
        return "\n".join(body) + "\n\n" + block + "\n"
    before = "\n".join(body[:header]).rstrip(WS)
    after = "\n".join(body[header:])
    return (before + "\n\n" if before else "") + block + "\n\n" + after + "\n"


def strip_codex_router_config(current):
    lines, kept, routed = strip_blocks_and_provider(current)
    # The top-level keys go only from a file that an install touched: in any other file they are the
    # user's own (a second restore must not take what the first one gave back).
    if routed or selects_our_provider(lines):
        lines = drop_top_level_keys(lines, RESTORE_KEYS)[0]
    if kept:
        # Back where the top-level settings end: after the last top-level line that is not blank.
        at = first_header(lines)
        while at > 0 and not lines[at - 1].strip(WS):
            at -= 1
        lines[at:at] = kept
    return finish(lines)
