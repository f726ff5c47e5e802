// The block manifest as its readers see it: rendered by cmark-gfm with the
// table extension (GitHub's flavour of Markdown), for a tree whose names hold
// every byte that could split a row, end a table early, close a code span
// or turn into markup. The rendered document must hold exactly the report's
// three tables with exactly their rows and cells, and each name cell must
// show the name (with its unusual bytes as \x escapes) and nothing else.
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

struct OddName {
  std::string relative;  // below the tree
  std::string shown;     // the code text a reader must see
};

// Every name is a block file, so each ends in ".4th": a backtick at the very
// end of a name is left to the unit tests of the cell rule.
const std::vector<OddName> kNames = {
    {"plain.4th", "plain.4th"},
    {"pipe|in.4th", "pipe|in.4th"},
    {"|first.4th", "|first.4th"},
    {"back\\|slash.4th", "back\\|slash.4th"},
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
    {"bad\xff.4th", "bad\\xff.4th"},
    {"cut\xc3.4th", "cut\\xc3.4th"},
    {"over\xc0\xaflong.4th", "over\\xc0\\xaflong.4th"},
    {"bidi-\xe2\x80\xae-evil.4th", "bidi-\\xe2\\x80\\xae-evil.4th"},
    {"\xe2\x81\xa6isolate.4th", "\\xe2\\x81\\xa6isolate.4th"},
    {"caf\xc3\xa9.4th", "caf\xc3\xa9.4th"},
};

std::vector<std::string> cell_texts(const XmlNode& row) {
  std::vector<std::string> texts;
  for (const XmlNode* cell : row.all("table_cell")) texts.push_back(cell->all_text());
  return texts;
}

// A name cell holds the code span and nothing else.
std::string name_cell_code(const XmlNode& row, std::size_t column) {
  const std::vector<const XmlNode*> cells = row.all("table_cell");
  if (column >= cells.size()) return "<no cell>";
  const XmlNode& cell = *cells[column];
  if (cell.children.size() != 1 || cell.children[0].name != "code") return "<not one code span>";
  return cell.children[0].all_text();
}

// The rows of a table, after checking its head and every row's cell count.
std::vector<const XmlNode*> rows_of(const XmlNode& table, const std::vector<std::string>& head) {
  const std::vector<const XmlNode*> header = table.all("table_header");
  EXPECT_EQ(header.size(), 1u);
  if (!header.empty()) {
    EXPECT_EQ(cell_texts(*header[0]), head);
  }
  const std::vector<const XmlNode*> rows = table.all("table_row");
  for (const XmlNode* row : rows) {
    EXPECT_EQ(row->all("table_cell").size(), head.size()) << "in the row " << row->all_text();
  }
  return rows;
}

TEST(ManifestRender, CmarkGfmShowsEveryNameInTablesOfTheRightShape) {
  const std::string cmark = find_program("cmark-gfm");
  if (cmark.empty()) GTEST_SKIP() << "cmark-gfm is not installed (Debian package cmark-gfm)";

  // Every file claims 2048, so the register's one row names them all, and
  // a block number of its own, so the block map holds each name twice.
  TempDir tree, work;
  struct Expected {
    std::string name, shown, hash;
    int own_lbn;
  };
  std::vector<Expected> expected;
  for (std::size_t i = 0; i < kNames.size(); ++i) {
    const int own_lbn = 3000 + static_cast<int>(i);
    const std::string contents = "Block 2048\nBlock " + std::to_string(own_lbn) + "\n";
    tree.write(kNames[i].relative, contents);
    expected.push_back(
        {capsule_name(kNames[i].relative), kNames[i].shown, content_hash(contents), own_lbn});
  }
  // The report lists records by name, byte by byte.
  std::sort(expected.begin(), expected.end(),
            [](const Expected& a, const Expected& b) { return a.name < b.name; });

  const std::string report = (work.path() / "BLOCKS.md").string();
  const RunResult manifest = run_podwright({"--manifest", tree.str(), report}, at_epoch());
  ASSERT_EQ(manifest.status, 0) << manifest.err;
  const RunResult rendered =
      run_program(cmark, {"cmark-gfm", "-e", "table", "--to", "xml", report});
  ASSERT_EQ(rendered.status, 0) << rendered.err;
  const XmlNode xml = parse_xml(rendered.out);
  ASSERT_EQ(xml.all("document").size(), 1u);
  const XmlNode& document = *xml.all("document")[0];

  // Nothing of a table may spill out into paragraphs of its own.
  std::vector<std::string> blocks;
  for (const XmlNode& child : document.children) blocks.push_back(child.name);
  EXPECT_EQ(blocks, (std::vector<std::string>{"heading", "html_block", "html_block", "html_block",
                                              "html_block", "heading", "table", "heading", "table",
                                              "heading", "table", "thematic_break", "paragraph"}));
  const std::vector<const XmlNode*> tables = document.all("table");
  ASSERT_EQ(tables.size(), 3u);

  const std::vector<const XmlNode*> summary =
      rows_of(*tables[0], {"Capsule", "Blocks claimed", "xxHash64"});
  ASSERT_EQ(summary.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE("summary row of " + expected[i].shown);
    EXPECT_EQ(name_cell_code(*summary[i], 0), expected[i].shown);
    EXPECT_EQ(
        cell_texts(*summary[i]),
        (std::vector<std::string>{expected[i].shown, "2048, " + std::to_string(expected[i].own_lbn),
                                  expected[i].hash}));
  }

  const std::vector<const XmlNode*> map =
      rows_of(*tables[1], {"LBN", "Capsule", "xxHash64", "Status"});
  ASSERT_EQ(map.size(), 2 * expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE("block map rows of " + expected[i].shown);
    const XmlNode& shared = *map[i];
    EXPECT_EQ(name_cell_code(shared, 1), expected[i].shown);
    EXPECT_EQ(cell_texts(shared),
              (std::vector<std::string>{"2048", expected[i].shown, expected[i].hash, "CONFLICT"}));
    // The own numbers were handed out in the fixture's order.
    const std::size_t own_row = expected.size() + (expected[i].own_lbn - 3000);
    EXPECT_EQ(name_cell_code(*map[own_row], 1), expected[i].shown);
    EXPECT_EQ(cell_texts(*map[own_row]),
              (std::vector<std::string>{std::to_string(expected[i].own_lbn), expected[i].shown,
                                        expected[i].hash, "ok"}));
  }

  const std::vector<const XmlNode*> conflicts = rows_of(*tables[2], {"LBN", "Capsules"});
  ASSERT_EQ(conflicts.size(), 1u);
  const std::vector<const XmlNode*> cells = conflicts[0]->all("table_cell");
  ASSERT_EQ(cells.size(), 2u);
  EXPECT_EQ(cells[0]->all_text(), "2048");
  // One code span per name, ", " between two of them, nothing else.
  std::vector<std::string> pieces, want;
  for (const XmlNode& piece : cells[1]->children) {
    pieces.push_back(piece.name + ":" + piece.all_text());
  }
  for (std::size_t i = 0; i < expected.size(); ++i) {
    if (i > 0) want.push_back("text:, ");
    want.push_back("code:" + expected[i].shown);
  }
  EXPECT_EQ(pieces, want);
}

}  // namespace
}  // namespace podwright::testing
