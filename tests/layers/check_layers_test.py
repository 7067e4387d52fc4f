"""Each kind of layer fault, on a small tree made for it, is caught and named."""
import os
import subprocess
import sys
import tempfile
import unittest

CHECKER = sys.argv.pop(1) if len(sys.argv) > 1 else os.path.join(
    os.path.dirname(__file__), '..', '..', 'scripts', 'check-layers')

ARCH = """# Layers

| folder | target | uses | what |
|---|---|---|---|
| `low` | `bingo_low` | | bottom |
| `mid` | `bingo_mid` | `low` | middle |
| `high` | `bingo_high` | `mid` | top |
| `high/sub` | `bingo_sub` | `high` | nested |
{extra}
## Classes that use each other

{mutual}
"""

README = """# Fixture

## Layout

- `src/low` · `src/mid` · `src/high` · `src/high/sub`

## Other
"""


def cmake(target, links=''):
    return f'add_library({target} STATIC A.cpp)\ntarget_link_libraries({target} PUBLIC {links})\n'


def clean_tree():
    return {
        'docs/architecture.md': ARCH.format(extra='', mutual=''),
        'README.md': README,
        'src/low/CMakeLists.txt': cmake('bingo_low'),
        'src/low/A.h': '#pragma once\n',
        'src/low/A.cpp': '#include "low/A.h"\n',
        'src/mid/CMakeLists.txt': cmake('bingo_mid', 'bingo_low'),
        'src/mid/A.h': '#pragma once\n#include "low/A.h"\n',
        'src/mid/A.cpp': '#include "mid/A.h"\n',
        'src/high/CMakeLists.txt': cmake('bingo_high', 'bingo_mid'),
        'src/high/A.h': '#pragma once\n#include "mid/A.h"\n',
        'src/high/A.cpp': '#include "high/A.h"\n#include "low/A.h"\n',
        'src/high/sub/CMakeLists.txt': cmake('bingo_sub', 'bingo_high'),
        'src/high/sub/A.h': '#pragma once\n#include "high/A.h"\n',
        'src/high/sub/A.cpp': '#include "high/sub/A.h"\n',
    }


class CheckLayers(unittest.TestCase):
    def run_on(self, files):
        with tempfile.TemporaryDirectory() as root:
            for rel, text in files.items():
                path = os.path.join(root, rel)
                os.makedirs(os.path.dirname(path), exist_ok=True)
                with open(path, 'w', encoding='utf-8') as f:
                    f.write(text)
            r = subprocess.run([sys.executable, CHECKER, '--root', root], capture_output=True, text=True)
            return r.returncode, r.stdout + r.stderr

    def expect_fault(self, changes, *needles):
        files = clean_tree()
        files.update(changes)
        code, out = self.run_on(files)
        self.assertEqual(code, 1, out)
        for needle in needles:
            self.assertIn(needle, out)

    def test_clean_tree_passes(self):
        code, out = self.run_on(clean_tree())
        self.assertEqual(code, 0, out)
        self.assertIn('every include goes down', out)

    def test_cases(self):
        cases = [
            ('upward include', {'src/low/A.cpp': '#include "low/A.h"\n#include "mid/A.h"\n'},
             ['src/low/A.cpp:2: includes "mid/A.h" of `mid`, which `low` may not use']),
            ('nested folder above its parent', {'src/high/A.cpp': '#include "high/sub/A.h"\n'},
             ['src/high/A.cpp:1: includes "high/sub/A.h" of `high/sub`']),
            ('folder missing from the table', {'src/extra/B.h': '#pragma once\n'},
             ['src/extra/B.h: its folder is not in the layer table']),
            ('guard in a build file', {'src/mid/CMakeLists.txt': 'if(TARGET bingo_low)\n' + cmake('bingo_mid') + 'endif()\n'},
             ['src/mid/CMakeLists.txt: an existence or target guard']),
            ('another folder\'s sources', {'src/mid/CMakeLists.txt': 'add_library(bingo_mid STATIC A.cpp ${CMAKE_SOURCE_DIR}/src/high/A.cpp)\n'},
             ['src/mid/CMakeLists.txt: compiles files of another folder']),
            ('link upward', {'src/low/CMakeLists.txt': cmake('bingo_low', 'bingo_high')},
             ['src/low/CMakeLists.txt: links `bingo_high` of `high`']),
            ('classes in a circle', {
                'src/mid/B.h': '#pragma once\n', 'src/mid/B.cpp': '#include "mid/B.h"\n#include "mid/A.h"\n',
                'src/mid/A.cpp': '#include "mid/A.h"\n#include "mid/B.h"\n'},
             ['src/mid: these classes include each other in a circle: A, B']),
            ('headers in a circle', {
                'src/mid/B.h': '#pragma once\n#include "mid/A.h"\n',
                'src/mid/A.h': '#pragma once\n#include "low/A.h"\n#include "mid/B.h"\n'},
             ['src/mid: these headers include each other in a circle: A.h, B.h']),
            ('table circle', {'docs/architecture.md': ARCH.format(
                extra='| `loop` | `bingo_loop` | `loop2` | |\n| `loop2` | `bingo_loop2` | `loop` | |\n', mutual='')},
             ['the layers form a circle']),
            ('README leaves a folder out', {'README.md': README.replace(' · `src/high/sub`', '')},
             ['README.md: the layout section does not mention src/high/sub']),
        ]
        for name, changes, needles in cases:
            with self.subTest(name):
                self.expect_fault(changes, *needles)

    def test_listed_folder_may_have_classes_that_use_each_other(self):
        files = clean_tree()
        files.update({'src/mid/B.h': '#pragma once\n', 'src/mid/B.cpp': '#include "mid/B.h"\n#include "mid/A.h"\n',
                      'src/mid/A.cpp': '#include "mid/A.h"\n#include "mid/B.h"\n',
                      'docs/architecture.md': ARCH.format(extra='', mutual='- `mid`: one design.\n')})
        code, out = self.run_on(files)
        self.assertEqual(code, 0, out)


if __name__ == '__main__':
    unittest.main()
