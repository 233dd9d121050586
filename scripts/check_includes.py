#!/usr/bin/env python3
"""Checks that the project's own code includes only what its library may include.

The table of libraries is the one of docs/layers.md (between the include-table marks):
for each library its source folders (or files) and the libraries it links, which it may
include, together with everything those may include in turn; a cell may also name one
header that a library may include without linking its library. Every source file of the
tree belongs to the library with the longest matching source path; a file that belongs to
none is a fault too (the table must grow with the tree), except in the folders of the tests
and the benchmarks, which include what they link and are not checked.

Every form of include is resolved as the compiler resolves it with the repository's root
on the include path: "x.h" beside the including file first, then from the root; <x.h> from
the root ("feeds/A.h", <feeds/A.h> and "../feeds/A.h" all reach feeds/A.h). What resolves
to no file of the tree (the system's and generated headers) is not checked.

    scripts/check_includes.py [--root DIR] [--table FILE]

Prints each breach with its file and line and exits 1 when there is one; exits 2 when the
table cannot be read.
"""

import argparse
import os
import re
import subprocess
import sys

SOURCE_EXTENSIONS = (".h", ".hh", ".hpp", ".c", ".cc", ".cpp", ".cxx", ".inc", ".ipp")
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')
TABLE_BEGIN = "<!-- include-table -->"
TABLE_END = "<!-- /include-table -->"
# Top folders whose files include what they link: the tests and the benchmarks.
UNCHECKED = ("tests", "bench")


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
    """The repository's source files, relative to `root`."""
    try:
        out = subprocess.run(["git", "-C", root, "ls-files", "--cached", "--others", "--exclude-standard"],
                             capture_output=True, text=True, check=True).stdout.splitlines()
        if out or os.path.isdir(os.path.join(root, ".git")):
            return sorted(f for f in out if f.endswith(SOURCE_EXTENSIONS) and os.path.isfile(os.path.join(root, f)))
    except (OSError, subprocess.CalledProcessError):
        pass
    found = []
    for folder, dirs, files in os.walk(root):
        dirs[:] = [d for d in dirs if not d.startswith(".") and d != "build"]
        for name in files:
            if name.endswith(SOURCE_EXTENSIONS):
                found.append(os.path.relpath(os.path.join(folder, name), root))
    return sorted(found)


def library_of(path, owners):
    """The library whose source path is the longest prefix of `path`, or None."""
    best, best_len = None, -1
    for source, library in owners:
        if (path == source or path.startswith(source + "/")) and len(source) > best_len:
            best, best_len = library, len(source)
    return best


def resolve(root, including, quote, name, files):
    """The tree file an include names (relative to root), or None."""
    candidates = []
    if quote == '"':
        candidates.append(os.path.join(os.path.dirname(including), name))
    candidates.append(name)
    for candidate in candidates:
        path = os.path.normpath(candidate)
        if path.startswith(".."):
            continue  # outside the repository
        if path in files or os.path.isfile(os.path.join(root, path)):
            return path
    return None


def check(root, table_path):
    libraries = read_table(table_path)
    reach = closure(libraries)
    owners = [(source, name) for name, (sources, _, _) in libraries.items() for source in sources]
    files = tree_files(root)
    known = set(files)
    breaches = []
    for path in files:
        library = library_of(path, owners)
        if library is None:
            if path.split("/")[0] not in UNCHECKED:
                breaches.append(f"{path}: belongs to no library of the table ({table_path})")
            continue
        allowed = reach[library]
        headers = set(libraries[library][2])
        try:
            with open(os.path.join(root, path), encoding="utf-8", errors="replace") as f:
                lines = f.readlines()
        except OSError as e:
            breaches.append(f"{path}: cannot be read: {e.strerror}")
            continue
        for number, line in enumerate(lines, 1):
            m = INCLUDE.match(line)
            if not m:
                continue
            quote, name = m.group(1), m.group(2).strip()
            target = resolve(root, path, quote, name, known)
            if target is None or target in headers:
                continue
            other = library_of(target, owners)
            if other == library or other in allowed:
                continue
            shown = f'"{name}"' if quote == '"' else f"<{name}>"
            if other is None:
                why = f"{target} belongs to no library"
            else:
                why = f"{library} does not link {other}"
            breaches.append(f"{path}:{number}: includes {shown}: {why}")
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
        print("check_includes: includes that the table of libraries (docs/layers.md) does not allow; a screen\n"
              "opens another library's screen through shell/base/Openers.h or by a class name of\n"
              "shell/base/ClassNames.h", file=sys.stderr)
        return 1
    print("check_includes: every include is one its library may make")
    return 0


if __name__ == "__main__":
    sys.exit(main())
