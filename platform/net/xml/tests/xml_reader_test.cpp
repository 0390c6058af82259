/*
 * Feeds short documents to the XML reader and checks what it hands back, where it reports errors
 * and what it refuses. The tests walk with nextElement(), then query the current element or
 * consume its text. Declared entities and oversized input are expected to fail in the constructor,
 * while malformed markup and excess nesting fail once the walk reaches them. One helper drains a
 * reader where a test needs a whole walk.
 */
#include "platform/net/xml/xml_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace platform::net::xml {
namespace {

// Copies each name, because name() refers to storage that the next nextElement() overwrites. An
// XmlError passes through, so the failure tests can use this as a full scan.
std::vector<std::string> elementNames(XmlReader& reader) {
    std::vector<std::string> names;
    while (reader.nextElement()) {
        names.push_back(reader.name());
    }
    return names;
}

TEST(XmlReader, WalksElementsInDocumentOrderWithAttributes) {
    XmlReader reader(
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
        "<reply><server systime=\"2026-12-22 10:00:00\"/>\n"
        "  <list><item id=\"1\" name='a &amp; b'/><item id=\"2\"></item></list>\n"
        "  <connect srv=\"7\" hostname=\"msg.test:8443\"/></reply>");
    ASSERT_TRUE(reader.nextElement());
    EXPECT_EQ(reader.name(), "reply");
    EXPECT_EQ(reader.depth(), 0);
    ASSERT_TRUE(reader.nextElement());
    EXPECT_EQ(reader.name(), "server");
    EXPECT_TRUE(reader.isEmptyElement());
    EXPECT_EQ(reader.attribute("systime"), "2026-12-22 10:00:00");
    // An absent attribute gives nullopt, which differs from one that is present with an empty
    // value.
    EXPECT_EQ(reader.attribute("missing"), std::nullopt);
    ASSERT_TRUE(reader.nextElement());
    EXPECT_EQ(reader.name(), "list");
    ASSERT_TRUE(reader.nextElement());
    EXPECT_EQ(reader.depth(), 2);
    EXPECT_EQ(reader.attribute("id"), "1");
    EXPECT_EQ(reader.attribute("name"), "a & b");
    ASSERT_TRUE(reader.nextElement());
    EXPECT_EQ(reader.attribute("id"), "2");
    // This element has no content but is written with an end tag; only the self-closing form
    // counts as empty.
    EXPECT_FALSE(reader.isEmptyElement());
    ASSERT_TRUE(reader.nextElement());
    EXPECT_EQ(reader.name(), "connect");
    EXPECT_EQ(reader.attribute("srv"), "7");
    EXPECT_FALSE(reader.nextElement());
    // The end is sticky: asking again returns false rather than failing.
    EXPECT_FALSE(reader.nextElement());
}

TEST(XmlReader, TextJoinsCharacterDataAndCdataAndContinuesAfterTheElement) {
    XmlReader reader(
        "<r><msg>h\xc3\xa9llo <b>bold</b><![CDATA[ <raw> ]]>&lt;end&gt;</msg><after/>"
        "<empty/><blank></blank></r>");
    ASSERT_TRUE(reader.nextElement());
    ASSERT_TRUE(reader.nextElement());
    EXPECT_EQ(reader.text(), "h\xc3\xa9llo bold <raw> <end>");
    ASSERT_TRUE(reader.nextElement());
    EXPECT_EQ(reader.name(), "after");  // <b> was consumed by text()
    ASSERT_TRUE(reader.nextElement());
    // A self-closing element has no end tag to read up to, so text() must not step here; if it
    // did, it would swallow the blank element expected next.
    EXPECT_EQ(reader.text(), "");
    ASSERT_TRUE(reader.nextElement());
    EXPECT_EQ(reader.name(), "blank");
    EXPECT_EQ(reader.text(), "");
    EXPECT_FALSE(reader.nextElement());
}

TEST(XmlReader, OtherEncodingsDeclaredByTheDocumentAreDecoded) {
    XmlReader reader("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a v=\"caf\xe9\"/>");
    ASSERT_TRUE(reader.nextElement());
    // The single Latin-1 byte e9 comes back as the UTF-8 pair c3 a9.
    EXPECT_EQ(reader.attribute("v"), "caf\xc3\xa9");
}

TEST(XmlReader, AScanThatStopsEarlyNeverReadsTheMalformedTail) {
    const std::string head = "<reply><server systime=\"1\"/><connect srv=\"3\" hostname=\"h\"/>";
    const std::string tail = "<broken attr=oops></nomatch>&undefined;";
    // The damage right behind the wanted element and at every offset within a few feed
    // pieces of it, so no alignment of the input lets the reader run ahead into it.
    for (std::size_t gap = 0; gap <= 200; gap += 3) {
        // The step of 3 shares no factor with the 64-byte feed piece, so the gaps from 0 to 198
        // put the tail at all 64 positions relative to a piece boundary.
        std::string document = head + std::string(gap, ' ') + tail;
        XmlReader reader(document);
        ASSERT_TRUE(reader.nextElement());
        ASSERT_TRUE(reader.nextElement());
        ASSERT_TRUE(reader.nextElement()) << "gap " << gap;
        EXPECT_EQ(reader.name(), "connect");
        EXPECT_EQ(reader.attribute("srv"), "3");

        // The same document must fail when read to its end, which shows that the first reader
        // succeeded by stopping and not because the tail was accepted.
        XmlReader fullScan(document);
        EXPECT_THROW(elementNames(fullScan), XmlError) << "gap " << gap;
    }
}

TEST(XmlReader, MalformedDocumentsFailWithTheirPosition) {
    struct Case {
        const char* document;
        int line;
    };
    const Case cases[] = {
        {"<a>\n<b>\n</a>", 3},   {"<a>\n\n<b x=1/></a>", 3},
        {"<a></a><second/>", 1}, {"<a>&nosuch;</a>", 1},
        {"<a>\n<b>", 2},
    };
    for (const Case& c : cases) {
        try {
            XmlReader reader(c.document);
            elementNames(reader);
            ADD_FAILURE() << "accepted: " << c.document;
        } catch (const XmlError& e) {
            EXPECT_EQ(e.line(), c.line) << c.document << ": " << e.what();
            EXPECT_GT(e.column(), 0) << c.document;
            EXPECT_NE(std::string(e.what()).find("line"), std::string::npos);
        }
    }
    // The constructor accepts an empty document, since the prolog scan has nothing to feed; the
    // first read reports the error.
    XmlReader empty("");
    EXPECT_THROW(empty.nextElement(), XmlError);
}

TEST(XmlReader, RefusesExponentialEntityExpansionBeforeExpandingAnything) {
    std::string document = "<?xml version=\"1.0\"?>\n<!DOCTYPE lolz [\n <!ENTITY lol \"lol\">\n";
    // Each of the nine levels refers ten times to the one below, so expanding lol9 would give 10^9
    // copies of a 3-byte string, about 3 GB.
    for (int i = 1; i <= 9; ++i) {
        std::string previous = i == 1 ? "lol" : "lol" + std::to_string(i - 1);
        document += " <!ENTITY lol" + std::to_string(i) + " \"";
        for (int j = 0; j < 10; ++j) {
            document += "&" + previous + ";";
        }
        document += "\">\n";
    }
    document += "]>\n<lolz>&lol9;</lolz>";
    try {
        XmlReader reader(document);
        ADD_FAILURE() << "a document declaring entities was accepted";
    } catch (const XmlError& e) {
        EXPECT_NE(std::string(e.what()).find("entities"), std::string::npos) << e.what();
        // The first declaration stands on the third line, and the scan stops there without reading
        // the nested ones.
        EXPECT_EQ(e.line(), 3);
    }
}

TEST(XmlReader, RefusesExternalEntitiesWithoutOpeningThem) {
    // The last document never uses its entity: the declaration alone is enough for a refusal.
    const char* documents[] = {
        "<!DOCTYPE r [<!ENTITY secret SYSTEM \"file:///etc/passwd\">]><r>&secret;</r>",
        "<!DOCTYPE r [<!ENTITY % remote SYSTEM \"http://127.0.0.1:9/x.dtd\"> %remote;]><r/>",
        "<!DOCTYPE r [<!ENTITY unused \"x\">]><r/>",
    };
    for (const char* document : documents) {
        // The braces matter: with parentheses this statement would declare a variable named
        // document instead of constructing a reader from it.
        EXPECT_THROW(XmlReader{document}, XmlError) << document;
    }
}

TEST(XmlReader, ADoctypeWithoutEntitiesIsReadAndItsExternalSubsetNotLoaded) {
    XmlReader reader(
        "<!DOCTYPE r SYSTEM \"/nonexistent/never-read.dtd\">"
        "<r a=\"1\"><c/></r>");
    EXPECT_EQ(elementNames(reader), (std::vector<std::string>{"r", "c"}));
}

TEST(XmlReader, LimitsDocumentSizeAndNesting) {
    XmlLimits small;
    small.maxDocumentBytes = 16;
    // The document has 23 bytes against a limit of 16.
    EXPECT_THROW(XmlReader("<root>0123456789</root>", small), XmlError);

    XmlLimits shallow;
    // A limit of 3 admits depths 0, 1 and 2, so c passes and d, at depth 3, is refused during the
    // walk.
    shallow.maxDepth = 3;
    XmlReader ok("<a><b><c/></b></a>", shallow);
    EXPECT_EQ(elementNames(ok).size(), 3u);
    XmlReader deep("<a><b><c><d/></c></b></a>", shallow);
    EXPECT_THROW(elementNames(deep), XmlError);
}

}  // namespace
}  // namespace platform::net::xml
