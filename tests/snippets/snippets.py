"""The host examples of the documents, as the documents hold them.

A code block that a reader would copy carries a marker on the line right
before its fence:

    <!-- snippet: NAME -->          a whole program, built and run by the suite
    <!-- not-runnable: WHY -->      deliberately not a program (a declaration)

  snippets.py extract NAME OUT DOCUMENT...   writes the block NAME to OUT
  snippets.py lint --names N1,N2,... DOCUMENT...
      every C, C++, C# and Python block is marked, each name stands in one
      document only, and the names are exactly those the suite runs
"""
import argparse
import pathlib
import re
import sys

# Fence languages whose blocks a host would copy.
HOST_LANGUAGES = {"c", "cpp", "c++", "csharp", "cs", "python", "py"}
MARKER = re.compile(r"^<!--\s*(snippet|not-runnable):\s*(.*?)\s*-->$")
FENCE = re.compile(r"^```\s*([\w+#-]*)\s*$")


class Block:
    def __init__(self, document, line, language, marker, body):
        self.document = document
        self.line = line
        self.language = language
        self.marker = marker  # (kind, value) or None
        self.body = body

    def where(self):
        return f"{self.document}:{self.line}"


def blocks(document):
    """Every fenced block of a Markdown file, with the marker before it."""
    lines = pathlib.Path(document).read_text(encoding="utf-8").split("\n")
    found = []
    index = 0
    while index < len(lines):
        fence = FENCE.match(lines[index])
        if not fence:
            index += 1
            continue
        start = index
        end = start + 1
        while end < len(lines) and lines[end].strip() != "```":
            end += 1
        if end == len(lines):
            sys.exit(f"{document}:{start + 1}: a code block that never ends")
        marker = MARKER.match(lines[start - 1].strip()) if start > 0 else None
        body = "\n".join(lines[start + 1:end]) + "\n"
        found.append(Block(document, start + 1, fence.group(1).lower(), marker.groups() if marker else None, body))
        index = end + 1
    return found


def extract(name, out, documents):
    matches = [b for d in documents for b in blocks(d) if b.marker == ("snippet", name)]
    if len(matches) != 1:
        sys.exit(f"snippet {name}: {len(matches)} blocks carry its marker, not one "
                 f"({', '.join(b.where() for b in matches) or 'in none of ' + ', '.join(documents)})")
    out = pathlib.Path(out)
    # Unchanged text keeps its time stamp, so nothing rebuilds for another block's edit.
    if not out.exists() or out.read_text(encoding="utf-8") != matches[0].body:
        out.write_text(matches[0].body, encoding="utf-8")


def lint(names, documents):
    problems = []
    seen = {}
    for document in documents:
        for block in blocks(document):
            if block.language not in HOST_LANGUAGES:
                continue
            if block.marker is None:
                problems.append(f"{block.where()}: a ```{block.language} block without "
                                "<!-- snippet: NAME --> or <!-- not-runnable: WHY --> right before it")
            elif block.marker[0] == "snippet":
                seen.setdefault(block.marker[1], []).append(block)
            elif not block.marker[1]:
                problems.append(f"{block.where()}: not-runnable without a reason")
    for name, found in sorted(seen.items()):
        if len(found) > 1:
            problems.append(f"snippet {name} stands in {', '.join(b.where() for b in found)}: "
                            "keep it in one document and link to it")
        if name not in names:
            problems.append(f"{found[0].where()}: snippet {name} is run by no test (tests/snippets/CMakeLists.txt)")
    for name in sorted(set(names) - set(seen)):
        problems.append(f"snippet {name} is tested but no document holds it")
    for problem in problems:
        print(problem, file=sys.stderr)
    return 1 if problems else 0


def main():
    parser = argparse.ArgumentParser()
    commands = parser.add_subparsers(dest="command", required=True)
    one = commands.add_parser("extract")
    one.add_argument("name")
    one.add_argument("out")
    one.add_argument("documents", nargs="+")
    check = commands.add_parser("lint")
    check.add_argument("--names", required=True)
    check.add_argument("documents", nargs="+")
    arguments = parser.parse_args()
    if arguments.command == "extract":
        extract(arguments.name, arguments.out, arguments.documents)
        return 0
    return lint([n for n in arguments.names.split(",") if n], arguments.documents)


if __name__ == "__main__":
    sys.exit(main())
