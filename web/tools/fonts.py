#!/usr/bin/python3
"""Copies the bundled Arabic fonts, adding one substitution that keeps marked words on the line.

    fonts.py SOURCE TARGET [SOURCE TARGET ...]

WebKitGTK draws each shaped run of text moved by the offset of its first glyph in visual order,
on top of that glyph's own offset. An Arabic run that ends in a mark (tanween, a final damma or
kasra) has that mark as its leftmost glyph, and the mark's vertical offset lifts or lowers every
letter of the run: a word, a line or a title drawn off the baseline of its neighbours. The added
substitution ends such a run with an empty glyph of zero width that is never positioned, so the
first glyph of every run sits at offset zero. The text itself is unchanged: the glyph belongs to
the mark's cluster, adds no width, and is classed as a mark so that lookups skipping marks skip it.

The substitution is the last lookup of a new "mset" feature: the Arabic shaper always applies
that feature, in its last stage, so the lookup runs after every other substitution.

The copy keeps the source's head.modified (the same fonts from every build) and says in its
version string that it was changed. The fonts are under the SIL Open Font License 1.1, whose text
(web/public/fonts/OFL.txt) is shipped beside them.
"""

import sys

from fontTools.otlLib.builder import buildCoverage, buildLookup, buildMultipleSubstSubtable
from fontTools.ttLib import TTFont
from fontTools.ttLib.tables import otTables as ot
from fontTools.ttLib.tables._g_l_y_f import Glyph

END_GLYPH = 'runend'
FEATURE = 'mset'
MARK_CLASS = 3
VERSION_NAME_ID = 5
MODIFIED = f'; modified: marked run ends ("{FEATURE}")'


def add_end_glyph(font):
    order = font.getGlyphOrder() + [END_GLYPH]
    font['glyf'].glyphs[END_GLYPH] = Glyph()
    font['hmtx'].metrics[END_GLYPH] = (0, 0)
    font['glyf'].glyphOrder = order
    font.setGlyphOrder(order)


def chain_rule(marks, lookahead, lookup_index):
    """A rule matching one mark; with `lookahead`, only when some glyph follows it."""
    rule = ot.ChainContextSubst()
    rule.Format = 3
    rule.BacktrackGlyphCount = 0
    rule.BacktrackCoverage = []
    rule.InputGlyphCount = 1
    rule.InputCoverage = [marks]
    rule.LookAheadGlyphCount = 1 if lookahead else 0
    rule.LookAheadCoverage = [lookahead] if lookahead else []
    records = []
    if lookup_index is not None:
        record = ot.SubstLookupRecord()
        record.SequenceIndex = 0
        record.LookupListIndex = lookup_index
        records.append(record)
    rule.SubstCount = len(records)
    rule.SubstLookupRecord = records
    return rule


def add_feature(gsub, lookup_index):
    features = gsub.FeatureList.FeatureRecord
    if any(record.FeatureTag == FEATURE for record in features) or getattr(gsub, 'FeatureVariations', None):
        raise SystemExit(f'fonts: a font with its own "{FEATURE}" feature or feature variations is not handled')
    record = ot.FeatureRecord()
    record.FeatureTag = FEATURE
    record.Feature = ot.Feature()
    record.Feature.FeatureParams = None
    record.Feature.LookupListIndex = [lookup_index]
    record.Feature.LookupCount = 1
    features.append(record)
    added = len(features) - 1

    # The feature list stays sorted by tag; every language system's indices follow the records.
    order = sorted(range(len(features)), key=lambda index: features[index].FeatureTag)
    renumbered = {old: new for new, old in enumerate(order)}
    gsub.FeatureList.FeatureRecord = [features[index] for index in order]
    gsub.FeatureList.FeatureCount = len(order)
    for script in gsub.ScriptList.ScriptRecord:
        systems = [script.Script.DefaultLangSys] + [lang.LangSys for lang in script.Script.LangSysRecord]
        for system in filter(None, systems):
            system.FeatureIndex = [renumbered[index] for index in system.FeatureIndex] + [renumbered[added]]
            system.FeatureCount = len(system.FeatureIndex)
            if system.ReqFeatureIndex != 0xFFFF:
                system.ReqFeatureIndex = renumbered[system.ReqFeatureIndex]


def end_marked_runs(font):
    classes = font['GDEF'].table.GlyphClassDef.classDefs
    marks = sorted((name for name, value in classes.items() if value == MARK_CLASS), key=font.getGlyphID)
    if not marks:
        raise SystemExit('fonts: the font classes no glyph as a mark')
    add_end_glyph(font)
    classes[END_GLYPH] = MARK_CLASS

    glyph_map = font.getReverseGlyphMap()
    gsub = font['GSUB'].table
    lookups = gsub.LookupList.Lookup
    append = buildLookup([buildMultipleSubstSubtable({mark: [mark, END_GLYPH] for mark in marks})])
    lookups.append(append)
    append_index = len(lookups) - 1
    # A mark followed by any glyph is left alone; a mark that ends the run gains the empty glyph.
    mark_coverage = buildCoverage(marks, glyph_map)
    any_coverage = buildCoverage(font.getGlyphOrder(), glyph_map)
    ends = buildLookup([chain_rule(mark_coverage, any_coverage, None), chain_rule(mark_coverage, None, append_index)])
    lookups.append(ends)
    gsub.LookupList.LookupCount = len(lookups)
    add_feature(gsub, len(lookups) - 1)

    # The signature no longer matches the changed tables.
    if 'DSIG' in font:
        del font['DSIG']


def mark_version(font):
    """Appends MODIFIED to every version string of the font's name table."""
    names = [record for record in font['name'].names if record.nameID == VERSION_NAME_ID]
    if not names:
        raise SystemExit('fonts: the font has no version string')
    for record in names:
        record.string = record.toUnicode() + MODIFIED


def main(arguments):
    if not arguments or len(arguments) % 2:
        raise SystemExit('usage: fonts.py SOURCE TARGET [SOURCE TARGET ...]')
    for source, target in zip(arguments[::2], arguments[1::2]):
        font = TTFont(source, lazy=False, recalcTimestamp=False)
        font.ensureDecompiled()
        end_marked_runs(font)
        mark_version(font)
        font.save(target)


if __name__ == '__main__':
    main(sys.argv[1:])
