#!/usr/bin/env python3
"""Lists source files over 600 lines and functions over 80 lines (first line to closing
brace, lambdas inside included). A function is found as a brace block at namespace or
class level whose header holds a parameter list; comments and strings are skipped."""
import re
import sys
from pathlib import Path

MAX_FILE, MAX_FUNCTION = 600, 80


def strip(text):
    # Blanks out comments, strings and character literals, keeping the line breaks.
    out, i, n = [], 0, len(text)
    while i < n:
        c = text[i]
        if text.startswith("//", i):
            j = text.find("\n", i)
            j = n if j < 0 else j
            out.append(" " * (j - i)); i = j
        elif text.startswith("/*", i):
            j = text.find("*/", i + 2)
            j = n if j < 0 else j + 2
            out.append(re.sub(r"[^\n]", " ", text[i:j])); i = j
        elif text.startswith('R"', i):
            m = re.match(r'R"([^(]*)\(', text[i:])
            end = text.find(")" + m.group(1) + '"', i) + len(m.group(1)) + 2
            out.append(re.sub(r"[^\n]", " ", text[i:end])); i = end
        elif c in "\"'":
            j = i + 1
            while j < n and text[j] != c:
                j += 2 if text[j] == "\\" else 1
            out.append(" " * (j + 1 - i)); i = j + 1
        else:
            out.append(c); i += 1
    return "".join(out)


def functions(text):
    code = strip(text)
    depth_kinds = []  # per open brace: 'scope' or 'function' or 'block'
    start = 0
    results = []
    header_start = 0
    for i, c in enumerate(code):
        if c == "{":
            header = code[header_start:i]
            inside_function = any(k[0] == "function" for k in depth_kinds)
            h = header.strip()
            is_scope = re.search(r"\b(namespace|class|struct|union|enum)\b[^()]*$", h) is not None or h.endswith("=")
            kind = "block"
            if not inside_function and not is_scope and ")" in h and not h.endswith("="):
                kind = "function"
            elif not inside_function and is_scope:
                kind = "scope"
            line = code.count("\n", 0, i) + 1
            first = code.count("\n", 0, header_start + len(header) - len(header.lstrip())) + 1
            depth_kinds.append((kind, first, h[-60:].replace("\n", " ")))
            header_start = i + 1
        elif c == "}":
            if depth_kinds:
                kind, first, name = depth_kinds.pop()
                if kind == "function":
                    last = code.count("\n", 0, i) + 1
                    results.append((first, last, name))
            header_start = i + 1
        elif c == ";":
            if not any(k[0] == "function" for k in depth_kinds):
                header_start = i + 1
    return results


def main(roots):
    bad = 0
    for root in roots:
        for path in sorted(Path(root).rglob("*")):
            if path.suffix not in (".cpp", ".h", ".c"):
                continue
            text = path.read_text(encoding="utf-8", errors="replace")
            lines = text.count("\n")
            if lines > MAX_FILE:
                print(f"{path}: {lines} lines"); bad += 1
            for first, last, name in functions(text):
                if last - first + 1 > MAX_FUNCTION:
                    print(f"{path}:{first}: function of {last - first + 1} lines: {name.strip()}"); bad += 1
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:] or ["src"]))
