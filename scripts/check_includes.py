#!/usr/bin/env python3
"""Checks that the project's own code includes only what its library may include.

The table of libraries is the one of docs/layers.md (between the include-table marks):
for each library its source folders (or files) and the libraries it links, which it may
include, together with everything those may include in turn; a cell may also name one
header that a library may include without linking its library. Every source file of the
tree belongs to the library with the longest matching source path; a file that belongs to
none is a fault too (the table must grow with the tree), except in the folders of the tests
and the benchmarks, which include what they link and are not checked.

The files read are every file of the tree (git's files, tracked or not ignored; without
git every file but those of .git and of the top build and .cache folders), whatever its
ending: those with a C or C++ ending, and every other one that holds an include directive,
unless its first line shows that no C or C++ compiler reads it (a script's "#!", a
"# comment" or a "# Heading": a '#' that starts no directive). A directive is read as the
compiler reads it: lines joined by a backslash at their end, a line ending with "\r\n",
"\r" or "\n".

Every include is resolved as the compiler resolves it with the repository's root on the
include path: "x.h" beside the including file first, then from the root; <x.h> from the
root ("feeds/A.h", <feeds/A.h> and "../feeds/A.h" all reach feeds/A.h), links followed.
What resolves to no file of the tree (the system's and generated headers) is not checked.
A directive that the check cannot resolve soundly is a breach of its own: #include_next and
#import, a macro instead of the file's name, a comment before the '#' or between it and
the file's name, a directive continued over several lines, a '#' spelled "%:" or "??=",
text after the file's name (a comment there is allowed).

    scripts/check_includes.py [--root DIR] [--table FILE]

Prints each breach with its file and line and exits 1 when there is one; exits 2 when the
table cannot be read.
"""

import argparse
import os
import re
import subprocess
import sys

# The endings of C and C++ files: these are read and must belong to a library, with or
# without an include. A file of any other ending is read when it holds an include.
SOURCE_ENDINGS = (".h", ".hh", ".hpp", ".hxx", ".h++", ".c", ".cc", ".cpp", ".cxx", ".c++", ".inc", ".inl",
                  ".ipp", ".tcc", ".tpp", ".txx", ".ixx", ".cppm")
# The names of the preprocessor's directives (GCC's and Clang's); a first line "# Word" that
# names none is no C or C++.
DIRECTIVES = {"define", "undef", "include", "include_next", "import", "if", "ifdef", "ifndef", "elif",
              "elifdef", "elifndef", "else", "endif", "line", "error", "warning", "pragma", "ident",
              "sccs", "assert", "unassert", "embed"}
INCLUDES = ("include", "include_next", "import")
BLANK = "[ \t\f\v\0]"
HASH = r"(?:#|%:|\?\?=)"
# A line that may begin a directive: the '#' after blanks and comments, or after the end of
# a comment begun on an earlier line (the compiler reads both as a directive).
DIRECTIVE_START = [re.compile(rf"(?P<lead>(?:{BLANK}|/\*.*?\*/)*)(?P<hash>{HASH})", re.S),
                   re.compile(rf"(?P<lead>.*?\*/(?:{BLANK}|/\*.*?\*/)*)(?P<hash>{HASH})", re.S)]
NOT_C = re.compile(rf"{BLANK}*#{BLANK}*(?:!|(?P<word>[A-Za-z_]\w*))")
SPLICE = re.compile(rf"\\{BLANK}*$")
NEWLINE = re.compile(r"\r\n|\r|\n")
TABLE_BEGIN = "<!-- include-table -->"
TABLE_END = "<!-- /include-table -->"
# Top folders whose files include what they link: the tests and the benchmarks.
UNCHECKED = ("tests", "bench")
# Top folders of the tree that are no part of it when git does not say so (.gitignore).
NOT_TREE = re.compile(r"build.*|\.cache|\.git")


class TableError(Exception):
    pass


def cell_words(cell):
    """The names of a cell: backquoted or plain words, separated by blanks or commas."""
    words = []
    for word in re.split(r"[\s,]+", cell.replace("`", " ")):
        word = word.strip()
        if word and word not in ("-", "—"):
            words.append(word)
    return words


def read_table(path):
    """{library: (sources, links, headers)} from the table of `path`."""
    try:
        with open(path, encoding="utf-8") as f:
            text = f.read()
    except OSError as e:
        raise TableError(f"cannot read {path}: {e.strerror}")
    if TABLE_BEGIN not in text or TABLE_END not in text:
        raise TableError(f"{path} has no table between {TABLE_BEGIN} and {TABLE_END}")
    body = text.split(TABLE_BEGIN, 1)[1].split(TABLE_END, 1)[0]
    libraries = {}
    for line in body.splitlines():
        line = line.strip()
        if not line.startswith("|"):
            continue
        cells = [c.strip() for c in line.strip("|").split("|")]
        if len(cells) != 3:
            raise TableError(f"{path}: a row of the table needs three cells: {line}")
        names = cell_words(cells[0])
        if not names or names[0].lower() == "library" or set(cells[0]) <= set("-: "):
            continue  # the head and the rule under it
        name = names[0]
        if name in libraries:
            raise TableError(f"{path}: {name} has two rows")
        sources = [s.rstrip("/") for s in cell_words(cells[1])]
        links, headers = [], []
        for word in cell_words(cells[2]):
            (headers if "/" in word else links).append(word)
        libraries[name] = (sources, links, headers)
    if not libraries:
        raise TableError(f"{path}: the table has no rows")
    for name, (_, links, _) in libraries.items():
        for link in links:
            if link not in libraries:
                raise TableError(f"{path}: {name} links {link}, which has no row")
    return libraries


def closure(libraries):
    """{library: every library it may include}; a cycle is a table error."""
    done = {}

    def visit(name, path):
        if name in done:
            return done[name]
        if name in path:
            raise TableError("the libraries form a cycle: " + " -> ".join(path + [name]))
        reach = set()
        for link in libraries[name][1]:
            reach.add(link)
            reach |= visit(link, path + [name])
        done[name] = reach
        return reach

    for name in libraries:
        visit(name, [])
    return done


def tree_files(root):
    """The tree's files, relative to `root`: git's (tracked, or untracked and not ignored),
    else every file but those of .git and of the top folders git would ignore."""
    try:
        out = subprocess.run(["git", "-C", root, "ls-files", "-z", "--cached", "--others", "--exclude-standard"],
                             capture_output=True, check=True).stdout
        names = {n.decode("utf-8", "surrogateescape") for n in out.split(b"\0") if n}
        if names or os.path.isdir(os.path.join(root, ".git")):
            return sorted(n for n in names if os.path.isfile(os.path.join(root, n)))
    except (OSError, subprocess.CalledProcessError):
        pass
    found = []
    for folder, dirs, files in os.walk(root):
        top = folder == root
        dirs[:] = [d for d in dirs if d != ".git" and not (top and NOT_TREE.fullmatch(d))]
        for name in files:
            found.append(os.path.relpath(os.path.join(folder, name), root))
    return sorted(found)


def library_of(path, owners):
    """The library whose source path is the longest prefix of `path`, or None."""
    best, best_len = None, -1
    for source, library in owners:
        if (path == source or path.startswith(source + "/")) and len(source) > best_len:
            best, best_len = library, len(source)
    return best


def logical_lines(text):
    """[(number of its first line, its text, how many lines it spans)]: the lines as the
    compiler reads them, a backslash at the end of a line (blanks may follow it) joining
    the next line to it."""
    physical = NEWLINE.split(text)
    lines = []
    i = 0
    while i < len(physical):
        first, parts = i, []
        while True:
            splice = SPLICE.search(physical[i])
            if not splice or i + 1 == len(physical):
                parts.append(physical[i])
                break
            parts.append(physical[i][:splice.start()])
            i += 1
        lines.append((first + 1, "".join(parts), i - first + 1))
        i += 1
    return lines


def is_c(lines):
    """False when the first line that is not blank shows that no C or C++ compiler reads
    the file: a '#' that begins no directive ("#!/bin/sh", "# a comment", "# Heading"),
    which the compiler refuses and which no comment can hide, being first."""
    for _, text, _ in lines:
        if text.strip(" \t\f\v\0"):
            m = NOT_C.match(text)
            return not m or (m.group("word") is not None and m.group("word") in DIRECTIVES)
    return True


class Include:
    """An include directive: its line, how it is shown, the quote and the file's name, and
    why the check cannot resolve it ("" when it can)."""

    def __init__(self, number, shown, quote, name, why):
        self.number, self.shown, self.quote, self.name, self.why = number, shown, quote, name, why


BLANKS = re.compile(BLANK + "+")
WORD = re.compile(r"[A-Za-z_]\w*")


def include_at(lines, k):
    """(the Include that begins on logical line `k` or None, the index of the line after
    the directive). A comment that goes on past the line's end goes on in the directive,
    as it does for the compiler."""
    number, text, spans = lines[k]
    start = next((m for m in (p.match(text) for p in DIRECTIVE_START) if m), None)
    if not start:
        return None, k + 1
    following = k + 1

    def skip(pos):
        """The position past the blanks and comments from `pos`, and whether there was a
        comment; a newline there (after a comment of several lines) ends the directive."""
        nonlocal text, following
        comment = False
        while True:
            blanks = BLANKS.match(text, pos)
            if blanks:
                pos = blanks.end()
            elif text.startswith("/*", pos):
                comment = True
                end = text.find("*/", pos + 2)
                while end < 0 and following < len(lines):
                    text += "\n" + lines[following][1]
                    following += 1
                    end = text.find("*/", pos + 2)
                if end < 0:
                    return len(text), True
                pos = end + 2
            elif text.startswith("//", pos):
                end = text.find("\n", pos)
                return (len(text) if end < 0 else end), True
            else:
                return pos, comment

    pos, comment = skip(start.end())
    word = WORD.match(text, pos)
    if not word or word.group() not in INCLUDES:
        return None, following
    why = []
    if start.group("lead").strip(" \t\f\v\0"):
        why.append("a comment before the '#'")
    if start.group("hash") != "#":
        why.append(f"'#' spelled {start.group('hash')}")
    if comment:
        why.append("a comment between the '#' and the directive's name")
    if word.group() == "include_next":
        why.append("#include_next, whose file depends on the include path")
    elif word.group() == "import":
        why.append("#import")
    if spans > 1:
        why.append("a directive continued over several lines")
    pos, comment = skip(word.end())
    if comment:
        why.append("a comment before the file's name")
    quote = name = None
    if pos < len(text) and text[pos] in '<"':
        close = ">" if text[pos] == "<" else '"'
        end = text.find(close, pos + 1)
        if end < 0 or "\n" in text[pos:end]:
            why.append(f"no closing {close}")
        else:
            quote, name = text[pos], text[pos + 1:end]
            if "\0" in name:
                why.append("a NUL in the file's name")
            after, _ = skip(end + 1)
            if after < len(text) and text[after] != "\n":
                why.append("text after the file's name")
    else:
        why.append('a macro or other text instead of "file" or <file>')
    shown = text.split("\n", 1)[0].strip()
    if len(shown) > 100:
        shown = shown[:97] + "..."
    return Include(number, shown, quote, name, ", ".join(why)), following


def includes_of(lines):
    """The include directives of a file's logical lines."""
    found, k = [], 0
    while k < len(lines):
        include, k = include_at(lines, k)
        if include:
            found.append(include)
    return found


def resolve(root, including, quote, name):
    """The tree file an include names (relative to root, every link followed), or None."""
    candidates = []
    if quote == '"':
        candidates.append(os.path.join(os.path.dirname(including), name))
    candidates.append(name)
    for candidate in candidates:
        full = os.path.join(root, candidate)  # an absolute name stays as it is
        if os.path.isfile(full):
            within = os.path.relpath(os.path.realpath(full), os.path.realpath(root))
            return None if within == ".." or within.startswith("../") else within
    return None


def check(root, table_path):
    libraries = read_table(table_path)
    reach = closure(libraries)
    owners = [(source, name) for name, (sources, _, _) in libraries.items() for source in sources]
    breaches = []
    for path in tree_files(root):
        library = library_of(path, owners)
        if library is None and path.split("/")[0] in UNCHECKED:
            continue
        source = path.endswith(SOURCE_ENDINGS)
        try:
            with open(os.path.join(root, path), encoding="utf-8-sig", errors="replace", newline="") as f:
                text = f.read()
        except OSError as e:
            breaches.append(f"{path}: cannot be read: {e.strerror}")
            continue
        lines = logical_lines(text)
        if not source and not is_c(lines):
            continue
        includes = includes_of(lines)
        if not source and not includes:
            continue
        if library is None:
            breaches.append(f"{path}: belongs to no library of the table ({table_path})")
            continue
        allowed = reach[library]
        headers = set(libraries[library][2])
        for include in includes:
            if include.why:
                breaches.append(f"{path}:{include.number}: the check cannot resolve {include.shown}: {include.why}")
                continue
            target = resolve(root, path, include.quote, include.name)
            if target is None or target in headers:
                continue
            other = library_of(target, owners)
            if other == library or other in allowed:
                continue
            if other is None:
                why = f"{target} belongs to no library"
            else:
                why = f"{library} does not link {other}"
            shown = f'"{include.name}"' if include.quote == '"' else f"<{include.name}>"
            breaches.append(f"{path}:{include.number}: includes {shown}: {why}")
    return breaches


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(description="Checks the includes against the table of libraries.")
    parser.add_argument("--root", default=os.path.dirname(here), help="the tree to check (default: the repository)")
    parser.add_argument("--table", help="the table (default: ROOT/docs/layers.md)")
    args = parser.parse_args()
    root = os.path.abspath(args.root)
    table = args.table or os.path.join(root, "docs", "layers.md")
    try:
        breaches = check(root, table)
    except TableError as e:
        print(f"check_includes: {e}", file=sys.stderr)
        return 2
    for line in breaches:
        print(line)
    if breaches:
        print("check_includes: includes that the table of libraries (docs/layers.md) does not allow, or that\n"
              "the check cannot resolve (write them #include \"dir/file.h\" on one line); a screen opens\n"
              "another library's screen through shell/base/Openers.h or by a class name of\n"
              "shell/base/ClassNames.h", file=sys.stderr)
        return 1
    print("check_includes: every include is one its library may make")
    return 0


if __name__ == "__main__":
    sys.exit(main())
