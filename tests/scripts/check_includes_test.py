#!/usr/bin/env python3
"""The include check (scripts/check_includes.py) on small trees made for each case, with
the repository's own table of libraries (docs/layers.md), and on the repository itself."""

import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

REPO = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
CHECK = os.path.join(REPO, "scripts", "check_includes.py")
TABLE = os.path.join(REPO, "docs", "layers.md")

# Headers of the made trees, one per library that the cases include.
HEADERS = [
    "feeds/VideoPage.h",
    "social/Chat.h",
    "social/ChatRow.h",
    "shell/base/Openers.h",
    "app/Home.h",
    "capture/screens/Camera.h",
    "capture/upload/Upload.h",
    "capture/kit/Recorder.h",
    "core/user/User.h",
    "platform/ui/View.h",
    "platform/ui/Color.h",
    "UtilHelper/Other/QvUtil.h",
]


def run(root, table=None):
    command = [sys.executable, CHECK, "--root", root]
    if table:
        command += ["--table", table]
    return subprocess.run(command, capture_output=True, text=True)


class MadeTree(unittest.TestCase):
    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="check-includes-")
        self.addCleanup(shutil.rmtree, self.root)
        os.makedirs(os.path.join(self.root, "docs"))
        shutil.copy(TABLE, os.path.join(self.root, "docs", "layers.md"))
        for header in HEADERS:
            self.write(header, "#pragma once\n")

    def write(self, path, text):
        full = os.path.join(self.root, path)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, "w", encoding="utf-8") as f:
            f.write(text)

    def check_one(self, path, include):
        """The check's result on the made tree with `path` holding `include`."""
        self.write(path, f"// a file\n#include <string>\n{include}\nint x;\n")
        return run(self.root)

    # (file, its include, whether the check lets it pass)
    CASES = [
        # between two screen libraries, in every form of include
        ("social/Chat.cpp", '#include "feeds/VideoPage.h"', False),
        ("social/Chat.cpp", "#include <feeds/VideoPage.h>", False),
        ("social/Chat.cpp", '#include "../feeds/VideoPage.h"', False),
        ("social/Chat.cpp", '#  include   "feeds/VideoPage.h"', False),
        ("social/Chat.cpp", '#include"feeds/VideoPage.h"', False),
        ("social/Inbox.h", "#include <feeds/VideoPage.h>", False),
        ("feeds/VideoPage.cpp", '#include "../social/../social/Chat.h"', False),
        ("feeds/VideoPage.cpp", '#include "capture/screens/Camera.h"', False),
        # the upload pipeline and the recording kit are layers of their own
        ("capture/upload/Upload.cpp", '#include "capture/screens/Camera.h"', False),
        ("capture/upload/Upload.cpp", '#include "../kit/Recorder.h"', False),
        ("capture/kit/Recorder.cpp", '#include "capture/upload/Upload.h"', False),
        ("capture/kit/Recorder.cpp", "#include <core/user/User.h>", False),
        ("capture/kit/Recorder.cpp", '#include "../screens/Camera.h"', False),
        # upwards
        ("feeds/VideoPage.cpp", '#include "capture/upload/Upload.h"', False),
        ("shell/base/Openers.cpp", '#include "feeds/VideoPage.h"', False),
        ("shell/base/Openers.cpp", '#include "app/Home.h"', False),
        ("feeds/VideoPage.cpp", '#include "app/Home.h"', False),
        ("core/user/User.cpp", '#include "platform/ui/View.h"', False),
        ("platform/ui/View.cpp", '#include "../../core/user/User.h"', False),
        ("UtilHelper/Other/QvUtil.cpp", '#include "platform/ui/View.h"', False),
        # down the layers, within a library, and what is not the tree's
        ("social/Chat.cpp", '#include "social/Chat.h"', True),
        ("social/Chat.cpp", '#include "Chat.h"', True),
        ("social/Chat.cpp", '#include "ChatRow.h"', True),
        ("social/Chat.cpp", "#include <shell/base/Openers.h>", True),
        ("social/Chat.cpp", '#include "../shell/base/Openers.h"', True),
        ("social/Chat.cpp", '#include "core/user/User.h"', True),
        ("accounts/Profile.cpp", '#include "capture/upload/Upload.h"', True),
        ("capture/screens/Camera.cpp", '#include "capture/kit/Recorder.h"', True),
        ("capture/screens/Camera.cpp", '#include "../upload/Upload.h"', True),
        ("capture/kit/Recorder.cpp", '#include "platform/ui/View.h"', True),
        ("app/Home.cpp", '#include "feeds/VideoPage.h"', True),
        ("UtilHelper/Other/QvUtil.cpp", '#include "platform/ui/Color.h"', True),
        ("feeds/VideoPage.cpp", '#include "nlohmann/json.hpp"', True),
    ]

    def test_each_form_of_include_passes_only_down_the_layers(self):
        for path, include, passes in self.CASES:
            with self.subTest(path=path, include=include):
                result = self.check_one(path, include)
                self.assertEqual(result.returncode, 0 if passes else 1, result.stdout + result.stderr)
                if not passes:
                    self.assertIn(f"{path}:3: includes", result.stdout)
                os.remove(os.path.join(self.root, path))

    # Files of other endings, or of none: read when they hold an include, unless their
    # first line is a '#' that no compiler takes for a directive. (file, text, passes)
    FILES = [
        ("social/ChatParts.inl", '#include "feeds/VideoPage.h"\n', False),
        ("social/ChatParts.tcc", '#pragma once\n#include <feeds/VideoPage.h>\n', False),
        ("social/ChatParts.hxx", '#include "../feeds/VideoPage.h"\n', False),
        ("social/ChatParts", '// the parts\n#include "feeds/VideoPage.h"\n', False),
        ("social/parts.txt", 'int a;\n#include "feeds/VideoPage.h"\n', False),
        ("social/ChatParts.h", '\ufeff#include "feeds/VideoPage.h"\n', False),
        ("social/ChatParts.inl", '#include "social/ChatRow.h"\n', True),
        ("social/make-parts.sh", '#!/bin/sh\ncat > parts.h <<EOF\n#include "feeds/VideoPage.h"\nEOF\n', True),
        ("social/PARTS.md", '# The parts\n\n```\n#include "feeds/VideoPage.h"\n```\n', True),
        ("social/parts.cmake", '# Writes the parts\nfile(WRITE x.h "\n#include \\"feeds/VideoPage.h\\"\n")\n', True),
        ("newtop/Parts.inl", "int a;\n", False),
        ("newtop/parts.txt", '#include "feeds/VideoPage.h"\n', False),
        ("newtop/parts.txt", "no code\n", True),
    ]

    def test_every_file_that_holds_an_include_is_read(self):
        for path, text, passes in self.FILES:
            with self.subTest(path=path, text=text):
                self.write(path, text)
                result = run(self.root)
                self.assertEqual(result.returncode, 0 if passes else 1, result.stdout + result.stderr)
                if not passes:
                    self.assertIn(f"{path}:", result.stdout)
                os.remove(os.path.join(self.root, path))

    # Spellings of an include that the check cannot resolve soundly: each is refused, even
    # of a file the library may include. (the directive, its line, what the check says)
    SPELLINGS = [
        ('#include_next "{name}"', 3, "#include_next"),
        ('#import "{name}"', 3, "#import"),
        ('#define PAGE "{name}"\n#include PAGE', 4, "a macro"),
        ('#define PAGE(x) #x\n#include PAGE({name})', 4, "a macro"),
        ('#/* the page */include "{name}"', 3, "a comment between the '#'"),
        ('# /*\n */ include "{name}"', 3, "a comment between the '#'"),
        ('#include /* the page */ "{name}"', 3, "a comment before the file's name"),
        ('/* the page */ #include "{name}"', 3, "a comment before the '#'"),
        ('/* the page,\n   its parts */ #include "{name}"', 4, "a comment before the '#'"),
        ('#include \\\n"{name}"', 3, "continued"),
        ('#inc\\\nlude "{name}"', 3, "continued"),
        ('#include "{name}" \\  \nint y;', 3, "continued"),
        ('  \\\n#include "{name}"', 3, "continued"),
        ('%:include "{name}"', 3, "spelled %:"),
        ('??=include "{name}"', 3, "spelled ??="),
        ('#include "{name}" the page', 3, "text after the file's name"),
        ('#include "{name}', 3, 'no closing "'),
    ]

    def test_spellings_the_check_cannot_resolve_fail(self):
        for spelling, line, why in self.SPELLINGS:
            for name in ("feeds/VideoPage.h", "social/ChatRow.h"):
                include = spelling.format(name=name)
                with self.subTest(include=include):
                    result = self.check_one("social/Chat.cpp", include)
                    self.assertEqual(result.returncode, 1, result.stdout + result.stderr)
                    self.assertIn(f"social/Chat.cpp:{line}: the check cannot resolve", result.stdout)
                    self.assertIn(why, result.stdout)

    # Spellings that are resolved: a comment after the name, other line ends, what is no
    # include. (the text, whether the check lets it pass)
    RESOLVED = [
        ('#include "social/ChatRow.h"  // the row', True),
        ('#include "social/ChatRow.h" /* the row */', True),
        ('#include "social/ChatRow.h" /* the row,\n   its parts */', True),
        ('#include "feeds/VideoPage.h"  // the page', False),
        ('#include "feeds/VideoPage.h"\r\nint y;\r', False),
        ('int y;\r#include "feeds/VideoPage.h"\r', False),
        ('// #include PAGE\n#define PAGE "#include_next <x>"', True),
        ('#includes "feeds/VideoPage.h"', True),
    ]

    def test_spellings_the_check_resolves(self):
        for text, passes in self.RESOLVED:
            with self.subTest(text=text):
                result = self.check_one("social/Chat.cpp", text)
                self.assertEqual(result.returncode, 0 if passes else 1, result.stdout + result.stderr)
                if not passes:
                    self.assertIn("social/Chat.cpp:", result.stdout)
                    self.assertIn('includes "feeds/VideoPage.h": social does not link feeds', result.stdout)

    def test_an_include_reaches_what_links_and_absolute_names_lead_to(self):
        os.symlink(os.path.join("..", "feeds", "VideoPage.h"), os.path.join(self.root, "social", "Page.h"))
        os.symlink(os.path.join(self.root, "feeds"), os.path.join(self.root, "social", "pages"))
        for include in ('#include "Page.h"', '#include "social/pages/VideoPage.h"',
                        f'#include "{self.root}/feeds/VideoPage.h"'):
            with self.subTest(include=include):
                result = self.check_one("social/Chat.cpp", include)
                self.assertEqual(result.returncode, 1, result.stdout + result.stderr)
                self.assertIn("social does not link feeds", result.stdout)

    def test_git_lists_the_tree(self):
        if not shutil.which("git"):
            self.skipTest("no git")
        git = ["git", "-C", self.root, "-c", "user.name=t", "-c", "user.email=t@t"]
        subprocess.run(git + ["init", "-q"], check=True)
        self.write(".gitignore", "/build*/\n")
        self.write("build-x/social/Chat.inl", '#include "feeds/VideoPage.h"\n')  # ignored
        subprocess.run(git + ["add", "-A"], check=True)
        subprocess.run(git + ["commit", "-qm", "tree"], check=True)
        self.assertEqual(run(self.root).returncode, 0)
        # a tracked file and an untracked one, with names git quotes unless told not to
        for path in ("social/聊天.inl", "social/chat \"parts\".inl"):
            with self.subTest(path=path):
                self.write(path, '#include "feeds/VideoPage.h"\n')
                result = run(self.root)
                self.assertEqual(result.returncode, 1, result.stdout + result.stderr)
                self.assertIn(f"{path}:1: includes", result.stdout)
                subprocess.run(git + ["add", "-A"], check=True)
                self.assertEqual(run(self.root).returncode, 1)
                subprocess.run(git + ["rm", "-qf", path], check=True)

    def test_a_file_of_no_library_fails(self):
        # a new folder inside a known one, and a new top folder reaching up to the screens
        for path, include in (("platform/newkit/Thing.h", '#include "platform/ui/View.h"'),
                              ("newtop/Thing.cpp", '#include "feeds/VideoPage.h"')):
            with self.subTest(path=path):
                result = self.check_one(path, include)
                self.assertEqual(result.returncode, 1, result.stdout + result.stderr)
                self.assertIn(f"{path}: belongs to no library", result.stdout)
                os.remove(os.path.join(self.root, path))

    def test_a_broken_table_is_an_error_of_its_own(self):
        tables = {
            "no table": "# Layers\n",
            "unknown link": "<!-- include-table -->\n| Library | Sources | Links |\n|---|---|---|\n"
                            "| `feeds` | `feeds` | `shell_bsae` |\n<!-- /include-table -->\n",
            "cycle": "<!-- include-table -->\n| Library | Sources | Links |\n|---|---|---|\n"
                     "| `a` | `a` | `b` |\n| `b` | `b` | `a` |\n<!-- /include-table -->\n",
        }
        for what, text in tables.items():
            with self.subTest(what):
                path = os.path.join(self.root, "table.md")
                with open(path, "w", encoding="utf-8") as f:
                    f.write(text)
                result = run(self.root, path)
                self.assertEqual(result.returncode, 2, result.stdout + result.stderr)


class Repository(unittest.TestCase):
    def test_the_tree_passes(self):
        result = run(REPO)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)

    def test_the_table_reaches_what_each_library_links_in_the_build(self):
        links_file = os.environ.get("QV_LIBRARY_LINKS")
        if not links_file:
            self.skipTest("QV_LIBRARY_LINKS names no file of links (CTest gives the build's)")
        sys.path.insert(0, os.path.dirname(CHECK))
        import check_includes
        table = check_includes.read_table(TABLE)
        allowed = check_includes.closure(table)
        links = {}
        with open(links_file, encoding="utf-8") as f:
            for line in f:
                target, _, listed = line.rstrip("\n").partition(": ")
                names = []
                for item in listed.split(";"):
                    # "$<LINK_ONLY:a>" and "$<LINK_GROUP:RESCAN,a,b>" name targets too.
                    m = re.fullmatch(r"\$<LINK_(?:ONLY|GROUP:[A-Z_]+):(.*)>", item)
                    names += (m.group(1) if m else item).split(",")
                links[target] = {n for n in names if n in table}

        def linked(target, seen):
            for n in links.get(target, ()):
                if n not in seen:
                    seen.add(n)
                    linked(n, seen)
            return seen

        for library in table:
            with self.subTest(library=library):
                self.assertIn(library, links, "a library of the table is no target of the build")
                self.assertEqual(sorted(allowed[library]), sorted(linked(library, set())))


if __name__ == "__main__":
    unittest.main()
