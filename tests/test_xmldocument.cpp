/*
 * Loads small XML documents from disk through TXMLDocument and checks the nodes, text and errors
 * that come back. Most tests go through the fixture's Load, which writes the bytes to one file and
 * activates a document on it; errors are read through ParseError and cut up by Lines. The tests on
 * a missing file and on backslash paths build the document themselves, as they need a different
 * file state or name. Activation is the step that parses, so it comes before any use of
 * ChildNodes.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/xml/XmlDocument.h"
#include "support/TestFiles.h"

namespace {

class XmlDocument : public ::testing::Test {
protected:
    // Writes bytes as the file "doc.xml" and returns an active document.
    IXMLDocument Load(const std::string& bytes) {
        // Each call overwrites the same file, so a test that loads twice relies on the earlier
        // document having been parsed already.
        WriteFileBytes(Dir / "doc.xml", bytes);
        IXMLDocument doc = std::make_shared<TXMLDocument>(FileName());
        doc->SetActive(true);
        return doc;
    }
    std::u16string FileName() const {
        const std::string p = Dir / "doc.xml";
        return std::u16string(p.begin(), p.end());  // TempDir paths are ASCII
    }
    // The message of the EDOMParseError that loading bytes raises.
    std::string ParseError(const std::string& bytes) {
        // Only EDOMParseError is caught; any other exception leaves the helper and fails the test.
        // If loading succeeds, the empty string returned splits into one part, which also stops a
        // caller that asserts three.
        try {
            Load(bytes);
        } catch (const EDOMParseError& e) {
            return e.Message();
        }
        ADD_FAILURE() << "no EDOMParseError";
        return std::string();
    }
    TempDir Dir;
};

// Splits at "\r\n": the reason, "Line: N" and the source text.
std::vector<std::string> Lines(const std::string& message) {
    std::vector<std::string> parts;
    size_t pos = 0;
    // The search resumes two characters past each match, behind the "\r\n". "bad\r\nLine: 1\r\n"
    // gives "bad", "Line: 1" and "", since the rest after the last break is kept even when empty.
    for (size_t end; (end = message.find("\r\n", pos)) != std::string::npos; pos = end + 2)
        parts.push_back(message.substr(pos, end - pos));
    parts.push_back(message.substr(pos));
    return parts;
}

TEST_F(XmlDocument, ElementTextRule) {
    struct Case {
        const char* content;  // inside <r>...</r>
        const char16_t* text;  // null: EXMLDocError
    };
    const Case cases[] = {
        {"", u""},
        {"Brimvale", u"Brimvale"},
        {"  spaced  ", u"  spaced  "},
        {"\n    ", u""},  // whitespace alone is no text node: preservation is off
        {"<![CDATA[ ]]>", u" "},
        {"\n  <!-- note -->\n", nullptr},
        {"A &amp; B &#x20AC;", u"A & B \u20AC"},
        {"<![CDATA[A & B <1>]]>", u"A & B <1>"},
        {"<![CDATA[]]>", u""},
        {"text<!-- note -->", nullptr},
        {"<!-- note -->", nullptr},
        {"text<![CDATA[more]]>", nullptr},
        {"<child>x</child>", nullptr},
        {"<?pi data?>", nullptr},
    };
    for (const Case& c : cases) {
        IXMLDocument doc = Load(std::string("<r>") + c.content + "</r>");
        IXMLNode root = doc->ChildNodes().FindNode(u"r");
        ASSERT_TRUE(root) << c.content;
        if (c.text) {
            EXPECT_EQ(root->Text(), c.text) << c.content;
        } else {
            try {
                root->Text();
                ADD_FAILURE() << c.content;
            } catch (const EXMLDocError& e) {
                EXPECT_EQ(e.Message(), "Element does not contain a single text node");
            }
        }
    }
}

TEST_F(XmlDocument, FindNodeIsExactAndTakesTheFirstMatch) {
    IXMLDocument doc = Load(
        "<?xml version=\"1.0\"?>\n<!-- lead -->\n<Root>\n  <Item>one</Item>\n  <item>lower</item>\n"
        "  <Item>two</Item>\n  <p:Item xmlns:p=\"urn:p\">prefixed</p:Item>\n</Root>\n");
    const TXMLNodeList top = doc->ChildNodes();
    EXPECT_EQ(top.Count(), 2);  // the comment and the root; blanks are dropped
    EXPECT_EQ(top.Get(0)->NodeName(), u"#comment");
    EXPECT_FALSE(top.FindNode(u"root"));
    IXMLNode root = top.FindNode(u"Root");
    ASSERT_TRUE(root);
    const TXMLNodeList items = root->ChildNodes();
    EXPECT_EQ(items.Count(), 4);
    EXPECT_EQ(items.FindNode(u"Item")->Text(), u"one");
    EXPECT_EQ(items.FindNode(u"item")->Text(), u"lower");
    EXPECT_EQ(items.FindNode(u"p:Item")->Text(), u"prefixed");
    // A trailing space makes a different name; nothing is trimmed before comparing.
    EXPECT_FALSE(items.FindNode(u"Item "));
    EXPECT_FALSE(items.FindNode(u""));
    // Four items have the indexes 0 to 3, so 4 is the first one out of range.
    EXPECT_THROW(items.Get(4), EListError);
}

TEST_F(XmlDocument, TextArrivesAsUtf16WhateverTheFileEncoding) {
    const std::u16string expected = u"Caf\u00E9 \u20AC \U0001D11E";
    IXMLDocument utf8 = Load("<r>Caf\xC3\xA9 \xE2\x82\xAC \xF0\x9D\x84\x9E</r>");
    EXPECT_EQ(utf8->ChildNodes().Get(0)->Text(), expected);

    // The byte order mark FF FE announces little-endian UTF-16.
    std::string utf16 = "\xFF\xFE";
    for (char16_t c : u"<?xml version=\"1.0\" encoding=\"UTF-16\"?><r>" + expected + u"</r>") {
        if (c == 0) break;
        // Low byte first: U+20AC is written as AC 20, and U+1D11E as its surrogates D834 DD1E,
        // giving 34 D8 1E DD.
        utf16 += static_cast<char>(c & 0xFF);
        utf16 += static_cast<char>(c >> 8);
    }
    EXPECT_EQ(Load(utf16)->ChildNodes().FindNode(u"r")->Text(), expected);

    // A lone E9 is not valid UTF-8, so this text can only be read by following the declared
    // encoding.
    IXMLDocument latin1 = Load("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><r>Caf\xE9</r>");
    EXPECT_EQ(latin1->ChildNodes().Get(0)->Text(), u"Caf\u00E9");
}

TEST_F(XmlDocument, ParseErrorGivesReasonLineAndSourceText) {
    struct Case {
        std::string bytes;
        std::string line;
        std::string srcText;
    };
    // 5 + 60 + 4 = 69 characters, of which the message keeps the first 40: "  <b>" and 35 times x.
    const std::string longLine = "  <b>" + std::string(60, 'x') + "</c>";
    const Case cases[] = {
        {"<r>\n  <a>1</a>\n  <b>2</c>\n</r>\n", "Line: 3", "  <b>2</c>"},
        {"<r>\r\n<a>\r\n" + longLine + "\r\n</r>", "Line: 3", longLine.substr(0, 40)},
        {"<r>\n<a>&undefined;</a>\n</r>", "Line: 2", "<a>&undefined;</a>"},
        {"<r><a>1</a></r>\n<r/>", "Line: 2", "<r/>"},
        {"", "Line: 1", ""},
    };
    for (const Case& c : cases) {
        const std::vector<std::string> parts = Lines(ParseError(c.bytes));
        // Must be an ASSERT, as the checks below index all three parts.
        ASSERT_EQ(parts.size(), 3u) << c.bytes;
        EXPECT_FALSE(parts[0].empty()) << c.bytes;
        EXPECT_EQ(parts[1], c.line) << c.bytes;
        EXPECT_EQ(parts[2], c.srcText) << c.bytes;
    }
}

TEST_F(XmlDocument, UnreadableFileIsAParseError) {
    // The file was never written. Construction succeeds regardless; the error comes with
    // activation.
    IXMLDocument missing = std::make_shared<TXMLDocument>(FileName());
    try {
        missing->SetActive(true);
        FAIL() << "no EDOMParseError";
    } catch (const EDOMParseError& e) {
        const std::vector<std::string> parts = Lines(e.Message());
        ASSERT_EQ(parts.size(), 3u);
        EXPECT_NE(parts[0].find("No such file"), std::string::npos) << parts[0];
        EXPECT_EQ(parts[1], "Line: 0");
    }
    // A failed activation leaves the document inactive, and an inactive document refuses access to
    // its nodes.
    EXPECT_FALSE(missing->Active());
    EXPECT_THROW(missing->ChildNodes(), EXMLDocError);
}

// The parser must not read other files on behalf of the document: neither
// an external entity nor an external DTD subset is loaded.
TEST_F(XmlDocument, LoadsNoExternalEntityOrDtd) {
    // Both targets really exist beside doc.xml, so an absent "SECRET" cannot be put down to a
    // missing file.
    WriteFileBytes(Dir / "secret.txt", "SECRET");
    WriteFileBytes(Dir / "ext.dtd", "<!ENTITY leak \"SECRET\">");
    const std::string docs[] = {
        "<!DOCTYPE d [<!ENTITY leak SYSTEM \"secret.txt\">]><r>&leak;</r>",
        "<!DOCTYPE d SYSTEM \"ext.dtd\"><r>&leak;</r>",
    };
    for (const std::string& bytes : docs) {
        // The document is a temporary that is gone after this statement; the root node stays
        // usable without it.
        IXMLNode root = Load(bytes)->ChildNodes().FindNode(u"r");
        ASSERT_TRUE(root) << bytes;
        const TXMLNodeList children = root->ChildNodes();
        for (int i = 0; i < children.Count(); ++i) EXPECT_EQ(children.Get(i)->Text().find(u"SECRET"), std::u16string::npos);
        // Empty text and a refusal are both accepted, because only the external content matters
        // here.
        try {
            EXPECT_EQ(root->Text(), u"") << bytes;
        } catch (const EXMLDocError&) {
        }
    }
}

TEST_F(XmlDocument, BackslashPathsAndNodesOutlivingDeactivation) {
    WriteFileBytes(Dir / "doc.xml", "<r>kept</r>");
    // The separator is a backslash on every platform, so where that is an ordinary file name
    // character the class has to convert it.
    const std::string p = Dir.Path() + "\\doc.xml";
    IXMLDocument doc = std::make_shared<TXMLDocument>(std::u16string(p.begin(), p.end()));
    doc->SetActive(true);
    IXMLNode root = doc->ChildNodes().Get(0);
    doc->SetActive(false);
    EXPECT_FALSE(doc->Active());
    // Drops the test's last reference to the document, so the node alone must keep its text alive.
    doc.reset();
    EXPECT_EQ(root->Text(), u"kept");
}

}  // namespace
