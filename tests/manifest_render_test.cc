// The block manifest as its readers see it: rendered by cmark-gfm with the
// table extension (GitHub's flavour of Markdown) and by pandoc's gfm reader,
// for a tree whose names hold every byte that could split a row, end a table
// early, close a code span or turn into markup. Each rendered document must
// hold exactly the report's three tables with exactly their rows and cells,
// and each name cell must show the name (with its unusual bytes as \x
// escapes) and nothing else.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "expected_text.h"
#include "program_lookup.h"
#include "test_support.h"

namespace podwright::testing {
namespace {

// cmark-gfm's XML: elements with attributes, text with the five predefined
// entities, and indentation between elements, which is dropped. Only what
// the renderer writes is read; anything else fails the test.
struct XmlNode {
  std::string name;  // empty for text
  std::string text;  // text only
  std::vector<XmlNode> children;

  std::vector<const XmlNode*> all(const std::string& element) const {
    std::vector<const XmlNode*> found;
    for (const XmlNode& child : children) {
      if (child.name == element) found.push_back(&child);
    }
    return found;
  }

  std::string all_text() const {
    std::string joined = text;
    for (const XmlNode& child : children) joined += child.all_text();
    return joined;
  }
};

std::string decode_entities(const std::string& text) {
  static const std::vector<std::pair<std::string, char>> kEntities = {
      {"&lt;", '<'}, {"&gt;", '>'}, {"&amp;", '&'}, {"&quot;", '"'}, {"&apos;", '\''}};
  std::string plain;
  for (std::size_t i = 0; i < text.size();) {
    bool replaced = false;
    for (const auto& [entity, c] : kEntities) {
      if (text.compare(i, entity.size(), entity) == 0) {
        plain += c;
        i += entity.size();
        replaced = true;
        break;
      }
    }
    if (replaced) continue;
    EXPECT_NE(text[i], '&') << "unexpected entity in " << text;
    plain += text[i++];
  }
  return plain;
}

XmlNode parse_xml(const std::string& xml) {
  XmlNode document;
  std::vector<XmlNode*> open = {&document};
  for (std::size_t i = 0; i < xml.size();) {
    if (xml[i] != '<') {
      const std::size_t end = std::min(xml.find('<', i), xml.size());
      const std::string text = xml.substr(i, end - i);
      const bool indentation = text.find_first_not_of(" \n") == std::string::npos &&
                               text.find('\n') != std::string::npos;
      if (!indentation) open.back()->children.push_back({"", decode_entities(text), {}});
      i = end;
      continue;
    }
    if (xml.compare(i, 2, "<?") == 0 || xml.compare(i, 2, "<!") == 0) {
      i = xml.find('>', i) + 1;
      continue;
    }
    std::size_t end = i + 1;
    char quote = 0;
    while (end < xml.size() && (quote != 0 || xml[end] != '>')) {
      if (quote != 0) {
        if (xml[end] == quote) quote = 0;
      } else if (xml[end] == '"' || xml[end] == '\'') {
        quote = xml[end];
      }
      ++end;
    }
    const std::string tag = xml.substr(i + 1, end - i - 1);
    i = end + 1;
    if (tag[0] == '/') {
      EXPECT_EQ(open.back()->name, tag.substr(1)) << "mismatched end tag";
      if (open.size() > 1) open.pop_back();
      continue;
    }
    XmlNode element;
    element.name = tag.substr(0, tag.find_first_of(" /"));
    open.back()->children.push_back(element);
    if (tag.back() != '/') open.push_back(&open.back()->children.back());
  }
  EXPECT_EQ(open.size(), 1u) << "unclosed element " << open.back()->name;
  return document;
}

struct RenderedName {
  std::string relative;  // below the tree
  std::string shown;     // the code text a reader must see
};

// Every name is a block file, so each ends in ".4th": a backtick at the very
// end of a name is left to the unit tests of the cell rule.
const std::vector<RenderedName> kRenderedNames = {
    {"plain.4th", "plain.4th"},
    {"pipe|in.4th", "pipe|in.4th"},
    {"|first.4th", "|first.4th"},
    // A backslash before "|" once read as an escaped backslash and a border
    // to pandoc, which cut the row there and lost every name after it.
    {"back\\|slash.4th", "back\\x5c|slash.4th"},
    {"\\|.4th", "\\x5c|.4th"},
    {"\\x41.4th", "\\x5cx41.4th"},
    {"one`tick.4th", "one`tick.4th"},
    {"two``ticks.4th", "two``ticks.4th"},
    {"`start.4th", "`start.4th"},
    {"``double-start.4th", "``double-start.4th"},
    {"`|`.4th", "`|`.4th"},
    {"tick`/end`.4th", "tick`:end`.4th"},
    {"*star*.4th", "*star*.4th"},
    {"_under_.4th", "_under_.4th"},
    {"<b>bold.4th", "<b>bold.4th"},
    {"&amp;.4th", "&amp;.4th"},
    {"tab\there.4th", "tab\\x09here.4th"},
    {"cr\rhere.4th", "cr\\x0dhere.4th"},
    {"lf\nhere.4th", "lf\\x0ahere.4th"},
    {"\x1b[31mred.4th", "\\x1b[31mred.4th"},
    {"c1-\xc2\x9b.4th", "c1-\\xc2\\x9b.4th"},
    {"bad\xff.4th", "bad\\xff.4th"},
    {"cut\xc3.4th", "cut\\xc3.4th"},
    {"over\xc0\xaflong.4th", "over\\xc0\\xaflong.4th"},
    {"bidi-\xe2\x80\xae-evil.4th", "bidi-\\xe2\\x80\\xae-evil.4th"},
    {"\xe2\x81\xa6isolate.4th", "\\xe2\\x81\\xa6isolate.4th"},
    {"caf\xc3\xa9.4th", "caf\xc3\xa9.4th"},
};

// What a reader sees of the report, whichever renderer drew it: the
// document's top-level blocks by kind, and each table's head and rows. A
// cell is its pieces, "code:<text>" for a code span and "text:<text>" for
// plain text.
using Cell = std::vector<std::string>;
struct RenderedTable {
  std::vector<std::string> head;
  std::vector<std::vector<Cell>> rows;
};
struct Rendered {
  std::vector<std::string> blocks;
  std::vector<RenderedTable> tables;
};

// The element names each renderer uses for the parts of a table.
struct TableVocabulary {
  std::string table, head, row, cell, code;
  std::string head_cell;  // the cell element inside the head
};

const TableVocabulary kCmarkXml = {"table",      "table_header", "table_row",
                                   "table_cell", "code",         "table_cell"};
const TableVocabulary kHtml = {"table", "thead", "tr", "td", "code", "th"};

Cell cell_pieces(const XmlNode& cell, const TableVocabulary& names) {
  Cell pieces;
  for (const XmlNode& piece : cell.children) {
    const std::string kind = piece.name == names.code                     ? "code"
                             : piece.name.empty() || piece.name == "text" ? "text"
                                                                          : piece.name;
    pieces.push_back(kind + ":" + piece.all_text());
  }
  return pieces;
}

// Rows of a table element, looking through thead/tbody (HTML) or not (cmark).
void collect_rows(const XmlNode& parent, const TableVocabulary& names, RenderedTable& table) {
  for (const XmlNode& child : parent.children) {
    if (child.name == names.head && names.head != names.row) {
      // cmark's header is itself the row; HTML's thead holds a tr.
      const XmlNode* row = &child;
      if (!child.all(names.row).empty()) row = child.all(names.row)[0];
      for (const XmlNode* cell : row->all(names.head_cell)) table.head.push_back(cell->all_text());
    } else if (child.name == names.row) {
      std::vector<Cell> row;
      for (const XmlNode* cell : child.all(names.cell)) row.push_back(cell_pieces(*cell, names));
      table.rows.push_back(row);
    } else if (child.name == "tbody") {
      collect_rows(child, names, table);
    }
  }
}

Rendered read_rendered(const XmlNode& document, const TableVocabulary& names) {
  Rendered rendered;
  for (const XmlNode& block : document.children) {
    rendered.blocks.push_back(block.name);
    if (block.name != names.table) continue;
    rendered.tables.emplace_back();
    collect_rows(block, names, rendered.tables.back());
  }
  return rendered;
}

Cell code_cell(const std::string& text) { return {"code:" + text}; }
Cell text_cell(const std::string& text) { return {"text:" + text}; }

// Every file claims 2048, so the register's one row names them all, and a
// block number of its own, so the block map holds each name twice.
struct Fixture {
  struct Expected {
    std::string name, shown, hash;
    int own_lbn;
  };
  TempDir tree, work;
  std::vector<Expected> expected;
  std::string report;

  Fixture() {
    for (std::size_t i = 0; i < kRenderedNames.size(); ++i) {
      const int own_lbn = 3000 + static_cast<int>(i);
      const std::string contents = "Block 2048\nBlock " + std::to_string(own_lbn) + "\n";
      tree.write(kRenderedNames[i].relative, contents);
      expected.push_back({capsule_name(kRenderedNames[i].relative), kRenderedNames[i].shown,
                          content_hash(contents), own_lbn});
    }
    // The report lists records by name, byte by byte.
    std::sort(expected.begin(), expected.end(),
              [](const Expected& a, const Expected& b) { return a.name < b.name; });
    report = (work.path() / "BLOCKS.md").string();
    const RunResult manifest = run_podwright({"--manifest", tree.str(), report}, at_epoch());
    EXPECT_EQ(manifest.status, 0) << manifest.err;
  }

  void check(const Rendered& rendered, const std::vector<std::string>& blocks) const {
    // Nothing of a table may spill out into paragraphs of its own.
    EXPECT_EQ(rendered.blocks, blocks);
    ASSERT_EQ(rendered.tables.size(), 3u);

    const RenderedTable& summary = rendered.tables[0];
    EXPECT_EQ(summary.head, (std::vector<std::string>{"Capsule", "Blocks claimed", "xxHash64"}));
    ASSERT_EQ(summary.rows.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
      SCOPED_TRACE("summary row of " + expected[i].shown);
      EXPECT_EQ(summary.rows[i],
                (std::vector<Cell>{code_cell(expected[i].shown),
                                   text_cell("2048, " + std::to_string(expected[i].own_lbn)),
                                   code_cell(expected[i].hash)}));
    }

    const RenderedTable& map = rendered.tables[1];
    EXPECT_EQ(map.head, (std::vector<std::string>{"LBN", "Capsule", "xxHash64", "Status"}));
    ASSERT_EQ(map.rows.size(), 2 * expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
      SCOPED_TRACE("block map rows of " + expected[i].shown);
      EXPECT_EQ(map.rows[i],
                (std::vector<Cell>{text_cell("2048"), code_cell(expected[i].shown),
                                   code_cell(expected[i].hash), text_cell("CONFLICT")}));
      // The own numbers were handed out in the fixture's order.
      const std::size_t own_row = expected.size() + (expected[i].own_lbn - 3000);
      EXPECT_EQ(map.rows[own_row],
                (std::vector<Cell>{text_cell(std::to_string(expected[i].own_lbn)),
                                   code_cell(expected[i].shown), code_cell(expected[i].hash),
                                   text_cell("ok")}));
    }

    // The register keeps every capsule that claims 2048: one code span per
    // name, ", " between two of them, nothing else.
    const RenderedTable& conflicts = rendered.tables[2];
    EXPECT_EQ(conflicts.head, (std::vector<std::string>{"LBN", "Capsules"}));
    ASSERT_EQ(conflicts.rows.size(), 1u);
    Cell names;
    for (std::size_t i = 0; i < expected.size(); ++i) {
      if (i > 0) names.push_back("text:, ");
      names.push_back("code:" + expected[i].shown);
    }
    EXPECT_EQ(conflicts.rows[0], (std::vector<Cell>{text_cell("2048"), names}));
  }
};

TEST(ManifestRender, CmarkGfmShowsEveryNameInTablesOfTheRightShape) {
  const std::string cmark = find_program("cmark-gfm");
  if (cmark.empty()) GTEST_SKIP() << "cmark-gfm is not installed (Debian package cmark-gfm)";
  const Fixture fixture;
  const RunResult rendered =
      run_program(cmark, {"cmark-gfm", "-e", "table", "--to", "xml", fixture.report});
  ASSERT_EQ(rendered.status, 0) << rendered.err;
  const XmlNode xml = parse_xml(rendered.out);
  ASSERT_EQ(xml.all("document").size(), 1u);
  fixture.check(read_rendered(*xml.all("document")[0], kCmarkXml),
                {"heading", "html_block", "html_block", "html_block", "html_block", "heading",
                 "table", "heading", "table", "heading", "table", "thematic_break", "paragraph"});
}

// pandoc reads "\\" inside a table row as an escaped backslash before it
// looks for code spans, where cmark-gfm reads code spans first.
TEST(ManifestRender, PandocGfmShowsEveryNameInTablesOfTheRightShape) {
  const std::string pandoc = find_program("pandoc");
  if (pandoc.empty()) GTEST_SKIP() << "pandoc is not installed (Debian package pandoc)";
  const Fixture fixture;
  // Unwrapped, so no line break lands between the register's code spans.
  const RunResult rendered =
      run_program(pandoc, {"pandoc", "-f", "gfm", "-t", "html", "--wrap=none", fixture.report});
  ASSERT_EQ(rendered.status, 0) << rendered.err;
  // The HTML comments of the banner pass through, and the parser skips them.
  fixture.check(read_rendered(parse_xml(rendered.out), kHtml),
                {"h1", "h2", "table", "h2", "table", "h2", "table", "hr", "p"});
}

}  // namespace
}  // namespace podwright::testing
