#!/usr/bin/python3
"""Makes site/fonts/outfit-latin.woff2: Outfit's Latin file with the letters
of Latin Extended-A (Polish, Czech, Hungarian, Turkish ...) added from the
package's latin-ext file, so that one file still serves every weight.

    art/font.py          (after npm ci; Debian's python3-fonttools and python3-brotli)

The site's file list has room for one font file only, so the two subsets
that @fontsource-variable/outfit ships as separate files are joined here.
The present file was made from @fontsource-variable/outfit 5.3.0, the
version package.json pins; another version stops the script.

fontTools' own merger refuses variable fonts, so the join is written here:
the Latin file stays as it is, glyph for glyph (its glyph ids, layout
tables and variation data keep their values), and the added letters bring
their outlines, variations, advance-width variations, their kerning and
mark attachment (only what involves an added glyph, so that nothing is
applied twice), their 'ccmp' decomposition and the heavy-weight alternate
that the Latin file's own 'rvrn' rule substitutes.
"""

import copy
import json
import sys
from pathlib import Path

from fontTools import subset
from fontTools.ttLib import TTFont
from fontTools.ttLib.tables import otTables as ot

VERSION = "5.3.0"
ROOT = Path(__file__).resolve().parent.parent
PACKAGE = ROOT / "node_modules" / "@fontsource-variable" / "outfit"
LATIN = PACKAGE / "files" / "outfit-latin-wght-normal.woff2"
LATIN_EXT = PACKAGE / "files" / "outfit-latin-ext-wght-normal.woff2"
OUTPUT = ROOT / "site" / "fonts" / "outfit-latin.woff2"
ADDED = range(0x0100, 0x0180)  # Latin Extended-A


def fail(message):
    sys.exit(f"art/font.py: {message}")


def added_letters(base, extra):
    """Latin Extended-A as the latin-ext file has it, less what the Latin file already holds.

    The characters that both files hold stay in the cut too, so that the
    added letters keep their kerning with them (the space, "A", "Ă").
    """
    wanted = [c for c in ADDED if c in extra.getBestCmap() and c not in base.getBestCmap()]
    shared = [c for c in extra.getBestCmap() if c in base.getBestCmap()]
    options = subset.Options()
    options.layout_features = ["*"]
    options.name_IDs = ["*"]
    options.name_languages = ["*"]
    options.glyph_names = True
    options.notdef_outline = True
    options.drop_tables = []
    subsetter = subset.Subsetter(options)
    subsetter.populate(unicodes=wanted + shared)
    subsetter.subset(extra)
    return wanted


def check_same_source(base, extra, shared):
    """Glyphs of one name must be one glyph: both files are cut from one font."""
    for name in shared:
        a, b = base["glyf"][name], extra["glyf"][name]
        if a.isComposite() != b.isComposite():
            fail(f"glyph {name} differs between the two files")
        if a.isComposite():
            same = [(c.glyphName, c.x, c.y) for c in a.components] == [(c.glyphName, c.x, c.y) for c in b.components]
        else:
            same = a.getCoordinates(base["glyf"])[0] == b.getCoordinates(extra["glyf"])[0]
        if not same or base["hmtx"][name] != extra["hmtx"][name]:
            fail(f"glyph {name} differs between the two files")


def deltas_of(store, index):
    """One item of a variation store as deltas per region of that store."""
    data = store.VarData[index >> 16]
    row = data.Item[index & 0xFFFF]
    deltas = [0] * len(store.VarRegionList.Region)
    for region, delta in zip(data.VarRegionIndex, row):
        deltas[region] = delta
    return deltas


def same_regions(a, b):
    key = lambda store: [[(r.StartCoord, r.PeakCoord, r.EndCoord) for r in region.VarRegionAxis]
                         for region in store.VarRegionList.Region]
    if key(a) != key(b):
        fail("the two files' variation regions differ")


def append_items(store, rows):
    """Adds one VarData with the given rows (deltas per region); returns the rows' indices."""
    data = ot.VarData()
    data.VarRegionIndex = list(range(len(store.VarRegionList.Region)))
    data.VarRegionCount = len(data.VarRegionIndex)
    data.Item = [list(row) for row in rows]
    data.ItemCount = len(data.Item)
    data.calculateNumShorts()
    store.VarData.append(data)
    store.VarDataCount = len(store.VarData)
    outer = len(store.VarData) - 1
    return [(outer << 16) | inner for inner in range(len(rows))]


def add_glyphs(base, extra, new):
    order = base.getGlyphOrder() + new
    base.setGlyphOrder(order)
    base["glyf"].glyphOrder = order
    for name in new:
        base["glyf"].glyphs[name] = copy.deepcopy(extra["glyf"][name])
        base["hmtx"].metrics[name] = extra["hmtx"][name]
        base["gvar"].variations[name] = copy.deepcopy(extra["gvar"].variations.get(name, []))


def add_advance_variations(base, extra, new):
    hvar, source = base["HVAR"].table, extra["HVAR"].table
    same_regions(hvar.VarStore, source.VarStore)
    if hvar.AdvWidthMap is None or source.AdvWidthMap is None or hvar.LsbMap or hvar.RsbMap:
        fail("unexpected HVAR layout")
    rows = [deltas_of(source.VarStore, source.AdvWidthMap.mapping[name]) for name in new]
    for name, index in zip(new, append_items(hvar.VarStore, rows)):
        hvar.AdvWidthMap.mapping[name] = index


def add_characters(base, extra, wanted):
    mapping = extra.getBestCmap()
    for table in base["cmap"].tables:
        if not table.isUnicode():
            continue
        for code in wanted:
            table.cmap[code] = mapping[code]


def add_glyph_classes(base, extra, new):
    classes = base["GDEF"].table.GlyphClassDef.classDefs
    for name, kind in extra["GDEF"].table.GlyphClassDef.classDefs.items():
        if name in new:
            classes[name] = kind


def add_alternates(base, extra):
    """The latin-ext file's heavy-weight alternates join the Latin file's rule for the same weights."""
    ours, theirs = base["GSUB"].table, extra["GSUB"].table
    if not getattr(theirs, "FeatureVariations", None):
        return

    def rules(table):
        found = {}
        for record in table.FeatureVariations.FeatureVariationRecord:
            condition = tuple((c.AxisIndex, c.FilterRangeMinValue, c.FilterRangeMaxValue)
                              for c in record.ConditionSet.ConditionTable)
            for substitution in record.FeatureTableSubstitution.SubstitutionRecord:
                tag = table.FeatureList.FeatureRecord[substitution.FeatureIndex].FeatureTag
                found[(condition, tag)] = substitution.Feature.LookupListIndex
        return found

    mine = rules(ours)
    for key, lookups in rules(theirs).items():
        if key not in mine:
            fail(f"no matching substitution rule for {key}")
        target = ours.LookupList.Lookup[mine[key][-1]]
        for index in lookups:
            lookup = theirs.LookupList.Lookup[index]
            if lookup.LookupType != 1 or target.LookupType != 1:
                fail("unexpected substitution rule")
            for table in lookup.SubTable:
                target.SubTable[0].mapping.update(table.mapping)


def add_lookups(base, extra, tag, added):
    """The latin-ext file's lookups of one layout table, cut to what involves an added glyph.

    Each joins the Latin file's features of the same tag as a lookup of its
    own; a pair or mark of Latin glyphs alone stays the Latin file's.
    """
    ours, theirs = base[tag].table, extra[tag].table
    used = sorted({i for record in theirs.FeatureList.FeatureRecord for i in record.Feature.LookupListIndex})
    used += sorted({r.LookupListIndex for i in used for r in nested_records(theirs.LookupList.Lookup[i])} - set(used))
    moved = {}
    for index in used:
        lookup = copy.deepcopy(theirs.LookupList.Lookup[index])
        cut = KEEP[tag].get(lookup.LookupType)
        if cut is None:
            fail(f"unexpected {tag} lookup of type {lookup.LookupType}")
        tables = [kept for table in lookup.SubTable for kept in cut(table, added, base.getGlyphID)]
        if not tables:
            continue
        lookup.SubTable = tables
        lookup.SubTableCount = len(tables)
        if lookup.LookupFlag & 0x10:
            lookup.MarkFilteringSet = mark_set(base, extra, lookup.MarkFilteringSet)
        ours.LookupList.Lookup.append(lookup)
        ours.LookupList.LookupCount = len(ours.LookupList.Lookup)
        moved[index] = ours.LookupList.LookupCount - 1
    for index in moved.values():
        for record in nested_records(ours.LookupList.Lookup[index]):
            if record.LookupListIndex not in moved:
                fail("a nested lookup was cut away")
            record.LookupListIndex = moved[record.LookupListIndex]
    for record in theirs.FeatureList.FeatureRecord:
        indices = [moved[i] for i in record.Feature.LookupListIndex if i in moved]
        mine = [r for r in ours.FeatureList.FeatureRecord if r.FeatureTag == record.FeatureTag]
        if indices and not mine:
            fail(f"the Latin file has no {record.FeatureTag} feature")
        for feature in (r.Feature for r in mine):
            feature.LookupListIndex += [i for i in indices if i not in feature.LookupListIndex]
            feature.LookupCount = len(feature.LookupListIndex)
    # Their variable values move into the Latin file's store.
    devices = []
    for index in moved.values():
        find_devices(ours.LookupList.Lookup[index], devices)
    if devices:
        source, store = extra["GDEF"].table.VarStore, base["GDEF"].table.VarStore
        same_regions(store, source)
        unique = sorted({(d.StartSize << 16) | d.EndSize for d in devices})
        places = dict(zip(unique, append_items(store, [deltas_of(source, i) for i in unique])))
        for device in devices:
            place = places[(device.StartSize << 16) | device.EndSize]
            device.StartSize, device.EndSize = place >> 16, place & 0xFFFF


def nested_records(lookup):
    """The records by which a contextual lookup calls others."""
    found = []

    def walk(value):
        if isinstance(value, (ot.SubstLookupRecord, ot.PosLookupRecord)):
            found.append(value)
        elif isinstance(value, list):
            for item in value:
                walk(item)
        elif isinstance(value, ot.BaseTable):
            for item in vars(value).values():
                walk(item)

    walk(lookup.SubTable)
    return found


def find_devices(value, found):
    if isinstance(value, ot.Device):
        if value.DeltaFormat != 0x8000:
            fail("unexpected device table")
        found.append(value)
    elif isinstance(value, list):
        for item in value:
            find_devices(item, found)
    elif hasattr(value, "__dict__"):
        for item in vars(value).values():
            find_devices(item, found)


def mark_set(base, extra, index):
    """The Latin file's index of a mark filtering set of the latin-ext file, added when missing."""
    wanted = extra["GDEF"].table.MarkGlyphSetsDef.Coverage[index].glyphs
    sets = base["GDEF"].table.MarkGlyphSetsDef
    for i, coverage in enumerate(sets.Coverage):
        if set(coverage.glyphs) == set(wanted):
            return i
    coverage = ot.Coverage()
    coverage.glyphs = list(wanted)
    sets.Coverage.append(coverage)
    sets.MarkSetCount = len(sets.Coverage)
    return len(sets.Coverage) - 1


def by_id(glyphs, glyph_id):
    return sorted(glyphs, key=glyph_id)


def pairs_with_added(table, added, glyph_id):
    """A pair subtable cut to the pairs that hold an added glyph.

    The added glyphs come after the Latin file's, so coverages and pair
    lists are sorted again by their glyph ids in the joined file.
    """
    if table.Format == 1:
        kept = copy.deepcopy(table)
        pairs = []
        for first, pair_set in zip(table.Coverage.glyphs, kept.PairSet):
            records = [r for r in pair_set.PairValueRecord if first in added or r.SecondGlyph in added]
            if records:
                pair_set.PairValueRecord = sorted(records, key=lambda r: glyph_id(r.SecondGlyph))
                pair_set.PairValueCount = len(records)
                pairs.append((first, pair_set))
        pairs.sort(key=lambda pair: glyph_id(pair[0]))
        kept.Coverage.glyphs = [first for first, _ in pairs]
        kept.PairSet = [pair_set for _, pair_set in pairs]
        kept.PairSetCount = len(pairs)
        return [kept] if pairs else []
    # Class pairs: an added first glyph keeps all its pairs; a Latin one
    # only those whose second glyph is added, the rest falling to class 0.
    for row in table.Class1Record:
        zero = row.Class2Record[0].Value1
        if any(getattr(zero, field, 0) for field in ("XPlacement", "YPlacement", "XAdvance", "YAdvance")):
            fail("class 0 of a kerning subtable has values")
    result = []
    from_added = copy.deepcopy(table)
    from_added.Coverage.glyphs = by_id([g for g in table.Coverage.glyphs if g in added], glyph_id)
    if from_added.Coverage.glyphs:
        result.append(from_added)
    to_added = copy.deepcopy(table)
    to_added.Coverage.glyphs = by_id([g for g in table.Coverage.glyphs if g not in added], glyph_id)
    to_added.ClassDef2.classDefs = {g: c for g, c in table.ClassDef2.classDefs.items() if g in added}
    if to_added.Coverage.glyphs and to_added.ClassDef2.classDefs:
        result.append(to_added)
    return result


def attachments_with_added(table, added, glyph_id, marks, bases, records):
    """A mark-to-base or mark-to-mark subtable cut to the attachments that hold an added glyph:
    every mark on an added base, and added marks on the Latin file's bases."""
    mark_array, base_array = getattr(table, marks[1]), getattr(table, bases[1])

    def cut(mark_test, base_test):
        kept = copy.deepcopy(table)
        mark_rows = sorted(((g, r) for g, r in zip(getattr(table, marks[0]).glyphs, mark_array.MarkRecord) if mark_test(g)),
                           key=lambda pair: glyph_id(pair[0]))
        base_rows = sorted(((g, r) for g, r in zip(getattr(table, bases[0]).glyphs, getattr(base_array, records))
                            if base_test(g)), key=lambda pair: glyph_id(pair[0]))
        if not mark_rows or not base_rows:
            return []
        getattr(kept, marks[0]).glyphs = [g for g, _ in mark_rows]
        getattr(kept, marks[1]).MarkRecord = copy.deepcopy([r for _, r in mark_rows])
        getattr(kept, marks[1]).MarkCount = len(mark_rows)
        getattr(kept, bases[0]).glyphs = [g for g, _ in base_rows]
        setattr(getattr(kept, bases[1]), records, copy.deepcopy([r for _, r in base_rows]))
        setattr(getattr(kept, bases[1]), bases[2], len(base_rows))
        return [kept]

    return cut(lambda g: True, lambda g: g in added) + cut(lambda g: g in added, lambda g: g not in added)


def substitution_of_added(table, added, glyph_id):
    """A substitution whose every input glyph is an added one, kept whole."""
    if hasattr(table, "mapping"):
        inputs = table.mapping.keys()
    else:
        inputs = table.Coverage.glyphs if hasattr(table, "Coverage") else []
    if not inputs or any(g not in added for g in inputs):
        fail("a substitution of the latin-ext file reads Latin glyphs")
    return [table]


KEEP = {
    "GPOS": {
        2: pairs_with_added,
        4: lambda t, a, i: attachments_with_added(t, a, i, ("MarkCoverage", "MarkArray"),
                                                  ("BaseCoverage", "BaseArray", "BaseCount"), "BaseRecord"),
        6: lambda t, a, i: attachments_with_added(t, a, i, ("Mark1Coverage", "Mark1Array"),
                                                  ("Mark2Coverage", "Mark2Array", "Mark2Count"), "Mark2Record"),
    },
    "GSUB": {1: substitution_of_added, 2: substitution_of_added, 6: substitution_of_added},
}


def main():
    version = json.loads((PACKAGE / "package.json").read_text())["version"]
    if version != VERSION:
        fail(f"@fontsource-variable/outfit is {version}, not {VERSION}: check the result, then update VERSION")
    base, extra = TTFont(LATIN), TTFont(LATIN_EXT)
    for font in (base, extra):
        for tag in font.keys():
            font[tag]  # read every table before the glyph order changes
    base.recalcTimestamp = False  # the same inputs make the same bytes
    wanted = added_letters(base, extra)
    have = set(base.getGlyphOrder())
    new = [g for g in extra.getGlyphOrder() if g not in have]
    check_same_source(base, extra, [g for g in extra.getGlyphOrder() if g in have])
    add_glyphs(base, extra, new)
    add_advance_variations(base, extra, new)
    add_characters(base, extra, wanted)
    add_glyph_classes(base, extra, new)
    add_alternates(base, extra)
    for tag in ("GSUB", "GPOS"):
        add_lookups(base, extra, tag, set(new))
    base["OS/2"].recalcUnicodeRanges(base)
    base.flavor = "woff2"
    base.save(OUTPUT)
    print(f"{OUTPUT.relative_to(ROOT)}: {OUTPUT.stat().st_size} bytes, {len(wanted)} characters and "
          f"{len(new)} glyphs added from @fontsource-variable/outfit {version}")


if __name__ == "__main__":
    main()
