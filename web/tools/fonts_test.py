#!/usr/bin/python3
"""Tests of fonts.py on one of the fonts it rewrites: the same bytes from every run, the source's
date kept, the version string marked, and the empty glyph added."""

import os
import subprocess
import sys
import tempfile
import unittest

from fontTools.ttLib import TTFont

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = '/usr/share/fonts/truetype/noto/NotoSansArabic-Regular.ttf'


def rewrite(target):
    subprocess.run([sys.executable, os.path.join(HERE, 'fonts.py'), SOURCE, target], check=True)


class Rewrite(unittest.TestCase):
    def test_the_copy_is_the_same_from_run_to_run_and_says_it_was_changed(self):
        with tempfile.TemporaryDirectory() as folder:
            first, second = os.path.join(folder, 'a.ttf'), os.path.join(folder, 'b.ttf')
            rewrite(first)
            rewrite(second)
            with open(first, 'rb') as a, open(second, 'rb') as b:
                self.assertEqual(a.read(), b.read())
            source, copy = TTFont(SOURCE), TTFont(first)
            self.assertEqual(copy['head'].modified, source['head'].modified)
            versions = [record.toUnicode() for record in copy['name'].names if record.nameID == 5]
            originals = [record.toUnicode() for record in source['name'].names if record.nameID == 5]
            self.assertTrue(versions)
            for version, original in zip(versions, originals):
                self.assertTrue(version.startswith(original) and version != original, version)
                self.assertIn('modified', version)
            self.assertIn('runend', copy.getGlyphOrder())


if __name__ == '__main__':
    unittest.main()
