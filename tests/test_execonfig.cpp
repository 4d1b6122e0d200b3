/*
 * Checks how an XML settings file becomes a caption and three integers, first the rule for reading
 * integers alone and then the whole reader. The reader is given variables that already hold
 * defaults and overwrites them one after another, so the tests compare both the values it sets and
 * those it must leave. A number that cannot be read keeps its default, while a missing or wrongly
 * built element raises. The ANSI code page is shared by the whole process, and the fixture puts it
 * back after each test.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/core/CodePage.h"
#include "platform/core/IntParse.h"
#include "platform/xml/XmlDocument.h"
#include "player/ExeConfig.h"
#include "support/TestFiles.h"

namespace {

TEST(IntParse, SettingsIntegerRule) {
    struct Case {
        const char* text;
        bool valid;
        int32_t value;
    };
    // Leading spaces and one sign are allowed; tabs, trailing blanks and a sign standing apart are
    // not. Hexadecimal may use all 32 bits and wraps, so $FFFFFFFF is -1, but $100000000 needs a
    // 33rd bit and fails. Decimal must fit the signed range, so 2147483648 fails although
    // 0x80000000 passes.
    const Case cases[] = {
        {"2", true, 2},
        {"7", true, 7},
        {"-1", true, -1},
        {"+5", true, 5},
        {"   640", true, 640},
        {"0", true, 0},
        {"00000000000000000007", true, 7},
        {"2147483647", true, INT32_MAX},
        {"-2147483648", true, INT32_MIN},
        {"$1F", true, 31},
        {"x1f", true, 31},
        {"X1F", true, 31},
        {"0x1F", true, 31},
        {"0X1f", true, 31},
        {"-$10", true, -16},
        {"$FFFFFFFF", true, -1},
        {"0x80000000", true, INT32_MIN},
        {"", false, 0},
        {"   ", false, 0},
        {"abc", false, 0},
        {"1024px", false, 0},
        {"12 ", false, 0},
        {"\t5", false, 0},
        {"- 5", false, 0},
        {"+", false, 0},
        {"$", false, 0},
        {"0x", false, 0},
        {"$G", false, 0},
        {"1e3", false, 0},
        {"1.5", false, 0},
        {"2147483648", false, 0},
        {"-2147483649", false, 0},
        {"99999999999999999999", false, 0},
        {"$100000000", false, 0},
        {"\xD9\xA3", false, 0},  // an Arabic-Indic digit
    };
    for (const Case& c : cases) {
        int32_t value = 12345;
        EXPECT_EQ(TryStrToInt(c.text, value), c.valid) << '"' << c.text << '"';
        // Both functions must agree on what is valid. The default of 800 is not the value of a
        // row, so a fallback cannot pass for a parsed number.
        EXPECT_EQ(StrToIntDef(c.text, 800), c.valid ? c.value : 800) << '"' << c.text << '"';
        // The variable is checked only on success: nothing is promised about what it holds after a
        // failure.
        if (c.valid) {
            EXPECT_EQ(value, c.value) << '"' << c.text << '"';
        }
    }
}

// The initial values serve as the defaults, so a field that the reader leaves alone still shows
// them.
struct Settings {
    std::string caption = "demo";
    int32_t mode = 1;
    int32_t width = 800;
    int32_t height = 600;
};

// The root and its four elements, one a line.
std::string ConfigBody(const std::string& caption, const std::string& mode, const std::string& width,
                       const std::string& height) {
    // The values go in as raw markup without escaping, which lets the cases below pass CDATA
    // sections, comments and nested elements.
    return "<ExeConfig>\n  <ExeCaption>" + caption + "</ExeCaption>\n  <WindowOpenMode>" + mode +
           "</WindowOpenMode>\n  <WindowOpenWidth>" + width + "</WindowOpenWidth>\n  <WindowOpenHeight>" + height +
           "</WindowOpenHeight>\n</ExeConfig>\n";
}

std::string Config(const std::string& caption, const std::string& mode, const std::string& width,
                   const std::string& height) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n" + ConfigBody(caption, mode, width, height);
}

class ExeConfig : public ::testing::Test {
protected:
    // A test may switch the process to another code page. Without this step, later tests would get
    // their captions converted to it.
    void TearDown() override { SetAnsiCodePage(65001); }
    // Writes the settings file and reads it the way the window does: the
    // folder and the file name joined by a backslash.
    void Read(const std::string& xml, Settings& s) {
        WriteFileBytes(Dir / "ExeConfig.xml", xml);
        ReadExeConfigFile(Dir.Path() + "\\ExeConfig.xml", s.caption, s.mode, s.width, s.height);
    }
    // One folder serves all cases of a test, and each call of Read overwrites the file of the one
    // before.
    TempDir Dir;
};

TEST_F(ExeConfig, ReadsTheFourValues) {
    struct Case {
        std::string xml;
        std::string caption;
        int32_t mode, width, height;
    };
    const std::string longCaption(300, 'L');
    // Unreadable numbers keep the defaults: "1024px" gives 800. The mode is stored without a range
    // check, so 7 and -1 pass through. $400 is 4 * 256 = 1024. An empty caption is a value like
    // others and replaces "demo".
    const Case cases[] = {
        {Config("Brimvale Sample Book", "1", "1024", "700"), "Brimvale Sample Book", 1, 1024, 700},
        {Config("Full", "2", "1", "1"), "Full", 2, 1, 1},
        {Config("Full", "7", "1", "1"), "Full", 7, 1, 1},
        {Config("Full", "-1", "1", "1"), "Full", -1, 1, 1},
        {Config("Max", "0", "$400", "  768"), "Max", 0, 1024, 768},
        {Config("Defaults", "", "1024px", "six hundred"), "Defaults", 1, 800, 600},
        {Config("Letters", "normal", "", "0x"), "Letters", 1, 800, 600},
        {Config("", "1", "640", "480"), "", 1, 640, 480},
        {Config(longCaption, "1", "640", "480"), longCaption, 1, 640, 480},
        {Config("<![CDATA[Tom & Jerry <2>]]>", "<![CDATA[0]]>", "640", "480"), "Tom & Jerry <2>", 0, 640, 480},
        {Config("Caf\xC3\xA9 &amp; \xE2\x82\xAC", "1", "640", "480"), "Caf\xC3\xA9 & \xE2\x82\xAC", 1, 640, 480},
        // Any order, attributes and other elements ignored, the first of a
        // name counts; an empty element reads as an empty text.
        {"<ExeConfig a=\"1\"><Other>x</Other><WindowOpenHeight>300</WindowOpenHeight>"
         "<WindowOpenWidth u=\"px\">400</WindowOpenWidth><WindowOpenMode/><ExeCaption/>"
         "<ExeCaption>second</ExeCaption></ExeConfig>",
         "", 1, 400, 300},
        // A top-level comment and processing instruction before the root.
        {"<!-- settings --><?app x?>" + ConfigBody("After", "1", "2", "3"), "After", 1, 2, 3},
    };
    for (const Case& c : cases) {
        // Fresh defaults for each case, or a value left from the last file could hide a field that
        // was not set.
        Settings s;
        Read(c.xml, s);
        EXPECT_EQ(s.caption, c.caption) << c.xml;
        EXPECT_EQ(s.mode, c.mode) << c.xml;
        EXPECT_EQ(s.width, c.width) << c.xml;
        EXPECT_EQ(s.height, c.height) << c.xml;
    }
}

TEST_F(ExeConfig, SamplePublicationSettings) {
    Settings s;
    ReadExeConfigFile(OMBREL_SOURCE_DIR "/samples/ExeConfig.xml", s.caption, s.mode, s.width, s.height);
    EXPECT_EQ(s.caption, "Brimvale Sample Book");
    EXPECT_EQ(s.mode, 1);
    EXPECT_EQ(s.width, 1024);
    EXPECT_EQ(s.height, 700);
}

TEST_F(ExeConfig, CaptionIsConvertedToTheAnsiCodePage) {
    SetAnsiCodePage(1252);
    Settings s;
    Read(Config("Caf\xC3\xA9 \xE2\x82\xAC \xE2\x98\x83", "1", "640", "480"), s);
    // In code page 1252 the e with acute is E9 and the euro sign is 80. The snowman has no place
    // there and becomes a question mark.
    EXPECT_EQ(s.caption, "Caf\xE9 \x80 ?");
}

// Every failure raises; the fields read before it are already stored and
// the later ones keep what they held.
TEST_F(ExeConfig, FailuresRaiseAfterStoringTheFieldsBeforeThem) {
    struct Case {
        std::string xml;
        std::string message;  // the whole message, or its "Line: N" part for a parse error
        Settings after;
    };
    const Settings untouched;
    // The reader goes by its own order of caption, mode, width and height, not by that of the
    // file: a missing caption raises before a mode that is present gets stored. Names are
    // case-sensitive, and ExeConfig must be the root itself. A comment inside the width raises,
    // whereas the plain text "1024px" would only keep the default.
    const Case cases[] = {
        {"<execonfig><ExeCaption>x</ExeCaption></execonfig>", "Element \"ExeConfig\" not found", untouched},
        {"<Config><ExeConfig/></Config>", "Element \"ExeConfig\" not found", untouched},
        {"<ExeConfig><WindowOpenMode>2</WindowOpenMode></ExeConfig>", "Element \"ExeCaption\" not found", untouched},
        {"<ExeConfig><ExeCaption>Cap</ExeCaption><WindowOpenMode>2</WindowOpenMode><WindowOpenWidth>9"
         "</WindowOpenWidth></ExeConfig>",
         "Element \"WindowOpenHeight\" not found", {"Cap", 2, 9, 600}},
        {"<ExeConfig><ExeCaption>Cap</ExeCaption><WindowOpenMode>0</WindowOpenMode><windowopenwidth>9"
         "</windowopenwidth><WindowOpenHeight>9</WindowOpenHeight></ExeConfig>",
         "Element \"WindowOpenWidth\" not found", {"Cap", 0, 800, 600}},
        {Config("Cap<!-- comment -->", "2", "3", "4"), "Element does not contain a single text node", untouched},
        {Config("Cap", "2", "1024<!-- px -->", "4"), "Element does not contain a single text node", {"Cap", 2, 800, 600}},
        {Config("Cap", "<b>2</b>", "3", "4"), "Element does not contain a single text node", {"Cap", 1, 800, 600}},
    };
    for (const Case& c : cases) {
        Settings s;
        try {
            Read(c.xml, s);
            // Records the failure without leaving the test, so the fields and the remaining cases
            // are still checked.
            ADD_FAILURE() << "no exception: " << c.xml;
        } catch (const EXMLDocError& e) {
            EXPECT_EQ(e.Message(), c.message) << c.xml;
        }
        EXPECT_EQ(s.caption, c.after.caption) << c.xml;
        EXPECT_EQ(s.mode, c.after.mode) << c.xml;
        EXPECT_EQ(s.width, c.after.width) << c.xml;
        EXPECT_EQ(s.height, c.after.height) << c.xml;
    }
}

TEST_F(ExeConfig, MalformedFileGivesLineAndSourceText) {
    Settings s;
    const std::string xml = Config("Broken", "1", "640", "480");
    const std::string broken = xml.substr(0, xml.find("</WindowOpenWidth>")) + "</WindowOpenWidt>" +
                               xml.substr(xml.find("</WindowOpenWidth>") + 18);
    try {
        Read(broken, s);
        FAIL() << "no EDOMParseError";
    } catch (const EDOMParseError& e) {
        const std::string& m = e.Message();
        const size_t at = m.find("\r\nLine: 5\r\n");
        ASSERT_NE(at, std::string::npos) << m;
        // Some text giving the reason must come before the line number.
        EXPECT_GT(at, 0u);
        // The searched part is 11 characters long: 2 + 7 + 2. What follows must be the source
        // line, with its two leading spaces and nothing after it.
        EXPECT_EQ(m.substr(at + 11), "  <WindowOpenWidth>640</WindowOpenWidt>");
    }
    // The caption stands before the error in the file and is still not stored: the whole document
    // has to parse before the first value is taken.
    EXPECT_EQ(s.caption, "demo");
    EXPECT_EQ(s.mode, 1);
}

}  // namespace
