"""Reads the two DOCX files the writer test makes (English, then Arabic) with real readers:
python-docx opens them, lxml checks the markup, pandoc reads the structure back."""
import json
import subprocess
import sys
import zipfile

import docx
from lxml import etree

W = "{http://schemas.openxmlformats.org/wordprocessingml/2006/main}"
failures = []


def check(condition, message):
    if not condition:
        failures.append(message)


def body_of(path):
    with zipfile.ZipFile(path) as archive:
        return etree.fromstring(archive.read("word/document.xml")).find(W + "body")


def run_items(paragraph):
    """The run's content as a list: texts as strings, breaks as ('br', type)."""
    items = []
    for run in paragraph.findall(W + "r"):
        for child in run:
            if child.tag == W + "t":
                items.append(child.text or "")
            elif child.tag == W + "br":
                items.append(("br", child.get(W + "type")))
    return items


def prop(paragraph, name):
    element = paragraph.find(W + "pPr/" + W + name)
    if element is None:
        return None
    return element.get(W + "val", True)


def bold(paragraph):
    return paragraph.find(W + "r/" + W + "rPr/" + W + "b") is not None


def cell_texts(row):
    return ["".join(t.text or "" for t in cell.iter(W + "t")) for cell in row.findall(W + "tc")]


def pandoc_blocks(path):
    out = subprocess.run(["pandoc", "-f", "docx", "-t", "json", path], capture_output=True, check=True)
    return json.loads(out.stdout)["blocks"]


def inline_text(inlines):
    parts = []
    for inline in inlines:
        if inline["t"] == "Str":
            parts.append(inline["c"])
        elif inline["t"] == "Space":
            parts.append(" ")
        elif inline["t"] in ("LineBreak", "SoftBreak"):
            parts.append("\n")
        elif inline["t"] in ("Strong", "Emph", "Span"):
            parts.append(inline_text(inline["c"] if inline["t"] != "Span" else inline["c"][1]))
    return "".join(parts)


def walk_table_cells(value, found):
    if isinstance(value, dict):
        if value.get("t") in ("Plain", "Para"):
            found.append(inline_text(value["c"]))
            return
        for item in value.values():
            walk_table_cells(item, found)
    elif isinstance(value, list):
        for item in value:
            walk_table_cells(item, found)


english, arabic = sys.argv[1], sys.argv[2]

# python-docx opens both.
for path in (english, arabic):
    document = docx.Document(path)
    check(len(document.tables) == 1, f"{path}: python-docx sees {len(document.tables)} tables")
check([p.style.name for p in docx.Document(english).paragraphs][:3] == ["Normal", "Heading 2", "Heading 3"],
      "heading styles not resolved by python-docx")

# English markup.
body = body_of(english)
paragraphs = body.findall(W + "p")
h1, h2, h3, para, blank = paragraphs[:5]
check(prop(h1, "jc") == "center" and bold(h1), "h1 not centred bold")
check(run_items(h1) == ["================= TitleTwo ================="], f"h1 text {run_items(h1)}")
check(prop(h2, "pStyle") == "Heading2" and bold(h2), "h2 style")
check(run_items(h2) == ["Head", ("br", "textWrapping"), "Line"], f"h2 items {run_items(h2)}")
check(prop(h3, "pStyle") == "Heading3", "h3 style")
check(para.find(W + "pPr") is None, "en paragraph has properties")
check(run_items(para) == ["a", ("br", "textWrapping"), "b"], f"en p items {run_items(para)}")
check(run_items(blank) == [] and blank.find(W + "pPr") is None, "en blank")
table = body.find(W + "tbl")
check(table.find(W + "tblPr/" + W + "jc").get(W + "val") == "left", "en table alignment")
check(len(table.findall(W + "tblGrid/" + W + "gridCol")) == 2, "en table grid")
rows = table.findall(W + "tr")
check([cell_texts(r) for r in rows] == [["A", "B"], ["1", "2"], [""]], f"en rows {[cell_texts(r) for r in rows]}")
check(all(bold(c.find(W + "p")) for c in rows[0].findall(W + "tc")), "header cells not bold")
check(not any(bold(c.find(W + "p")) for c in rows[1].findall(W + "tc")), "body cells bold")

# Arabic markup.
body = body_of(arabic)
first, second, heading, blank = body.findall(W + "p")[:4]
for p in (first, second, heading, blank):
    check(prop(p, "bidi") is True and prop(p, "jc") == "start", "ar paragraph not bidi/start")
check(run_items(first) == ["أول: ", ("br", "textWrapping"), "ثانٍ.", "\u200f"], f"ar p items {run_items(first)}")
check(run_items(second) == ["x", ("br", "textWrapping"), "", "\u200f"], f"ar p2 items {run_items(second)}")
check(run_items(heading) == ["عنوان", "\u200f"] and prop(heading, "pStyle") == "Heading2", "ar heading")
table = body.find(W + "tbl")
check(table.find(W + "tblPr/" + W + "jc").get(W + "val") == "right", "ar table alignment")
rows = table.findall(W + "tr")
check([cell_texts(r) for r in rows] == [["B", "A"], ["2", "1. "]], f"ar rows {[cell_texts(r) for r in rows]}")
for cell in table.iter(W + "tc"):
    p = cell.find(W + "p")
    check(prop(p, "bidi") is True and prop(p, "jc") == "start", "ar cell not bidi/start")
    check("\u200f" not in "".join(t.text or "" for t in p.iter(W + "t")), "ar cell carries U+200F")

# pandoc reads the structure back.
blocks = pandoc_blocks(english)
headers = [(b["c"][0], inline_text(b["c"][2])) for b in blocks if b["t"] == "Header"]
check(headers == [(2, "Head\nLine"), (3, "Sub")], f"pandoc headers {headers}")
paras = [inline_text(b["c"]) for b in blocks if b["t"] == "Para"]
check("a\nb" in paras, f"pandoc paragraphs {paras}")
cells = []
walk_table_cells([b for b in blocks if b["t"] == "Table"], cells)
check([c for c in cells if c] == ["A", "B", "1", "2"], f"pandoc cells {cells}")

for failure in failures:
    print("FAIL:", failure)
sys.exit(1 if failures else 0)
