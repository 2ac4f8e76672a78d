#!/usr/bin/env python3
"""Builds the page's files into the program: writes a C++ source that defines
ombrix::FindPageFile over the page's files, the charting library and texts.js, the page's
strings in both languages taken from the translation file (context "WebPage" for the
page's own texts, "StringTable" for the host list's column headers, by their ids).

usage: embed_page.py OUT.cpp TRANSLATION.ts CHART.js PAGE_FILE...
"""
import json
import os
import sys
import xml.etree.ElementTree as ET

TYPES = {
    ".html": "text/html; charset=utf-8",
    ".js": "text/javascript; charset=utf-8",
    ".css": "text/css; charset=utf-8",
    ".svg": "image/svg+xml",
}


def texts_script(ts_path):
    tree = ET.parse(ts_path)
    page = {}
    columns_ko = {}
    columns_en = {}
    for context in tree.getroot().iter("context"):
        name = context.findtext("name")
        for message in context.iter("message"):
            source = message.findtext("source") or ""
            translation = message.findtext("translation") or source
            if name == "WebPage":
                page[source] = translation
            elif name == "StringTable":
                ident = message.findtext("comment") or ""
                columns_ko[ident] = source
                columns_en[ident] = translation
    table = {"en": page, "columns": {"ko": columns_ko, "en": columns_en}}
    return "window.OMBRIX_TEXTS = " + json.dumps(table, ensure_ascii=False, sort_keys=True) + ";\n"


def c_bytes(data):
    lines = []
    for start in range(0, len(data), 24):
        lines.append(",".join(str(b) for b in data[start:start + 24]))
    return ",\n".join(lines)


def main():
    out, ts_path, chart_path, *page_files = sys.argv[1:]
    files = [("/texts.js", texts_script(ts_path).encode("utf-8"))]
    with open(chart_path, "rb") as f:
        files.append(("/chart.js", f.read()))
    for path in page_files:
        with open(path, "rb") as f:
            files.append(("/" + os.path.basename(path), f.read()))
    parts = ['#include "web/PageFiles.h"\n\nnamespace ombrix {\nnamespace {\n']
    for i, (_, data) in enumerate(files):
        parts.append("const unsigned char kFile%d[] = {\n%s};\n" % (i, c_bytes(data) or "0"))
    parts.append("const PageFile kFiles[] = {\n")
    for i, (name, data) in enumerate(files):
        kind = TYPES[os.path.splitext(name)[1]]
        parts.append('    {"%s", "%s", {reinterpret_cast<const char*>(kFile%d), %d}},\n' % (name, kind, i, len(data)))
    parts.append("};\n}  // namespace\n\n")
    parts.append("const PageFile* FindPageFile(std::string_view path) {\n"
                 "    for (const PageFile& f : kFiles) {\n"
                 "        if (f.path == path) return &f;\n"
                 "    }\n    return nullptr;\n}\n\n}  // namespace ombrix\n")
    text = "".join(parts)
    if not os.path.exists(out) or open(out).read() != text:
        with open(out, "w") as f:
            f.write(text)


if __name__ == "__main__":
    main()
