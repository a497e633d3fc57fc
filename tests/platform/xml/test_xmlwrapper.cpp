// XML DOM wrapper.
#include <string>

#include <gtest/gtest.h>

#include <platform/xmlwrapper.h>
#include "testfiles.h"

using testfiles::Fixture;
using testfiles::TempDir;
using testfiles::U16;

namespace {

// Gives each test a freshly loaded wrapper.xml. gtest builds a new fixture object per test, and a
// failed assertion in SetUp keeps the test body from running on an empty document.
class XmlWrapper : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_doc.Load(U16(Fixture("wrapper.xml")).c_str())); }

    // The text of the single node at xpath from the root, "<none>" when
    // nothing is selected.
    std::u16string TextAt(const char16_t* xpath) {
        // GetDocumentElement hands out a reference that the caller must release; the true argument
        // makes the wrapper do it. The returned string is built before node and root go out of
        // scope, so it does not depend on them.
        CXmlNodeWrapper root(m_doc.GetDocumentElement(), true);
        CXmlNodeWrapper node(root.SelectSingleNode(xpath), true);
        return node.IsValid() ? node.GetText() : u"<none>";
    }

    CXmlDocumentWrapper m_doc;
};

TEST(XmlWrapperLoad, LoadsWellFormedFile) {
    CXmlDocumentWrapper doc;
    EXPECT_TRUE(doc.Load(U16(Fixture("wrapper.xml")).c_str()));
    CXmlNodeWrapper root(doc.GetDocumentElement(), true);
    EXPECT_TRUE(root.IsValid());
}

// A failed load is reported twice over: by the return value and by the document having no root.
TEST(XmlWrapperLoad, MissingFileFails) {
    CXmlDocumentWrapper doc;
    EXPECT_FALSE(doc.Load(U16(Fixture("no_such_file.xml")).c_str()));
    EXPECT_EQ(doc.GetDocumentElement(), nullptr);
}

TEST(XmlWrapperLoad, NullAndEmptyPathFail) {
    CXmlDocumentWrapper doc;
    EXPECT_FALSE(doc.Load(nullptr));
    EXPECT_FALSE(doc.Load(u""));
}

TEST(XmlWrapperLoad, NothingLoadedHasNoRoot) {
    CXmlDocumentWrapper doc;
    EXPECT_EQ(doc.GetDocumentElement(), nullptr);
}

// The path exists here, unlike in MissingFileFails, but names a folder, so there is no file
// content to parse.
TEST(XmlWrapperLoad, FolderFails) {
    TempDir dir;
    CXmlDocumentWrapper doc;
    EXPECT_FALSE(doc.Load(U16(dir.Path()).c_str()));
}

TEST(XmlWrapperLoad, NotWellFormedFails) {
    TempDir dir;
    const char* cases[] = {
        "",                      // empty file
        "   \n",                 // white space only
        "<configuration>",       // unclosed
        "<a><b></a></b>",        // mismatched
        "<a/><b/>",              // two root elements
        "<a x=\"1\" x=\"2\"/>",  // attribute twice
        "<a x=1/>",              // unquoted attribute
        "plain text",            // no markup
    };
    // Numbers the files bad0.xml to bad7.xml, so that each text is read from a file of its own.
    int i = 0;
    for (const char* text : cases) {
        const std::string path = dir.Write("bad" + std::to_string(i++) + ".xml", text);
        // A new document in each round, so a null root after the failed load cannot be left over
        // from the round before.
        CXmlDocumentWrapper doc;
        EXPECT_FALSE(doc.Load(U16(path).c_str())) << "accepted: " << text;
        EXPECT_EQ(doc.GetDocumentElement(), nullptr) << text;
    }
}

TEST(XmlWrapperLoad, FailedReloadEmptiesDocument) {
    CXmlDocumentWrapper doc;
    // The first load has to succeed: only a document that holds a tree can show that a failed
    // reload drops it.
    ASSERT_TRUE(doc.Load(U16(Fixture("wrapper.xml")).c_str()));
    EXPECT_FALSE(doc.Load(U16(Fixture("malformed.config")).c_str()));
    EXPECT_EQ(doc.GetDocumentElement(), nullptr);
}

TEST(XmlWrapperLoad, Utf16FileWithBom) {
    TempDir dir;
    const std::u16string text =
        u"\uFEFF<?xml version=\"1.0\" encoding=\"UTF-16\"?><r><t a=\"\u00E9\u4E2D\">x\u00FCy</t></r>";
    // Written low byte first, which is UTF-16 little-endian whatever the byte order of the
    // machine. The mark U+FEFF becomes the bytes FF FE, and U+4E2D becomes 2D 4E.
    std::string bytes;
    for (char16_t c : text) {
        bytes += char(c & 0xFF);
        bytes += char(c >> 8);
    }
    const std::string path = dir.Write("utf16.xml", bytes);
    CXmlDocumentWrapper doc;
    ASSERT_TRUE(doc.Load(U16(path).c_str()));
    CXmlNodeWrapper root(doc.GetDocumentElement(), true);
    CXmlNodeWrapper t(root.SelectSingleNode(u"/r/t"), true);
    ASSERT_TRUE(t.IsValid());
    EXPECT_EQ(t.GetText(), u"x\u00FCy");
    EXPECT_EQ(t.GetAttribute(u"a"), u"\u00E9\u4E2D");
}

// A lone E9 byte before "<" is not valid UTF-8, so the load can succeed only if the declared
// encoding is applied; the byte then reads as U+00E9.
TEST(XmlWrapperLoad, Latin1ByDeclaration) {
    TempDir dir;
    const std::string path =
        dir.Write("latin1.xml", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><r>caf\xE9</r>");
    CXmlDocumentWrapper doc;
    ASSERT_TRUE(doc.Load(U16(path).c_str()));
    CXmlNodeWrapper root(doc.GetDocumentElement(), true);
    EXPECT_EQ(root.GetText(), u"caf\u00E9");
}

TEST(XmlWrapperLoad, NonAsciiPath) {
    TempDir dir;
    // The file name is given as UTF-8, two characters of three bytes each, while Load takes the
    // path as UTF-16.
    const std::string path = dir.Write("\xE9\x85\x8D\xE7\xBD\xAE.config", "<configuration/>");
    CXmlDocumentWrapper doc;
    EXPECT_TRUE(doc.Load(U16(path).c_str()));
}

TEST_F(XmlWrapper, SelectSingleNodeAbsolute) {
    EXPECT_EQ(TextAt(u"/configuration/module_file"), u"libCourtly.so");
}

TEST_F(XmlWrapper, SelectSingleNodeMissing) {
    EXPECT_EQ(TextAt(u"/configuration/module_date"), u"<none>");
    EXPECT_EQ(TextAt(u"/settings/module_file"), u"<none>");
    EXPECT_EQ(TextAt(u"/configuration/Module_File"), u"<none>");  // names are case-sensitive
}

// The path matches three views, as SelectNodesInDocumentOrder shows; the single selection must
// give the one with id 1.
TEST_F(XmlWrapper, SelectSingleNodeFirstInDocumentOrder) {
    CXmlNodeWrapper root(m_doc.GetDocumentElement(), true);
    CXmlNodeWrapper view(root.SelectSingleNode(u"/configuration/view_list/view"), true);
    ASSERT_TRUE(view.IsValid());
    EXPECT_EQ(view.GetAttribute(u"id"), u"1");
}

TEST_F(XmlWrapper, SelectSingleNodeRelative) {
    CXmlNodeWrapper root(m_doc.GetDocumentElement(), true);
    // Without a leading slash the path starts at the node it is called on: view_list is looked up
    // below the root element, and the button path after it below view_list.
    CXmlNodeWrapper list(root.SelectSingleNode(u"view_list"), true);
    ASSERT_TRUE(list.IsValid());
    EXPECT_EQ(list.GetAttribute(u"value"), u"2");
    CXmlNodeWrapper button(list.SelectSingleNode(u"view/button_list/button"), true);
    ASSERT_TRUE(button.IsValid());
    EXPECT_EQ(button.GetAttribute(u"id"), u"10");
    // An absolute path from a deep context still starts at the document root.
    CXmlNodeWrapper file(button.SelectSingleNode(u"/configuration/module_file"), true);
    EXPECT_EQ(file.GetText(), u"libCourtly.so");
}

// A null result stands for an expression that cannot be evaluated to nodes: a syntax error, an
// empty string, a number as the result, or a null pointer. The raw results need no wrapper here,
// since null leaves nothing to release.
TEST_F(XmlWrapper, BadExpressionGivesNull) {
    CXmlNodeWrapper root(m_doc.GetDocumentElement(), true);
    EXPECT_EQ(root.SelectSingleNode(u"///"), nullptr);
    EXPECT_EQ(root.SelectSingleNode(u""), nullptr);
    EXPECT_EQ(root.SelectSingleNode(u"count(view_list)"), nullptr);  // not a node set
    EXPECT_EQ(root.SelectSingleNode(nullptr), nullptr);
    EXPECT_EQ(root.SelectNodes(u"view[["), nullptr);
    EXPECT_EQ(root.SelectNodes(nullptr), nullptr);
}

// Wrappers around nothing can be used without a check first: selections give null, texts are empty
// and the count is 0. Callers can therefore chain lookups and test only the last result.
TEST_F(XmlWrapper, EmptyWrapperGivesEmptyResults) {
    CXmlNodeWrapper none(nullptr, true);
    EXPECT_FALSE(none.IsValid());
    EXPECT_EQ(none.SelectSingleNode(u"/configuration"), nullptr);
    EXPECT_EQ(none.SelectNodes(u"/configuration"), nullptr);
    EXPECT_EQ(none.GetText(), u"");
    EXPECT_EQ(none.GetAttribute(u"id"), u"");
    CXmlNodeListWrapper list;
    EXPECT_EQ(list.Count(), 0);
    EXPECT_EQ(list.GetNode(0), nullptr);
}

TEST_F(XmlWrapper, SelectNodesInDocumentOrder) {
    CXmlNodeWrapper root(m_doc.GetDocumentElement(), true);
    CXmlNodeListWrapper views;
    // Assigning the raw pointer hands the list to the wrapper, which releases it when it is
    // reassigned or destroyed.
    views = root.SelectNodes(u"/configuration/view_list/view");
    ASSERT_EQ(views.Count(), 3);
    // Starts empty and is reused in the loop; each assignment releases the node held before and
    // takes the next one.
    CXmlNodeWrapper node(nullptr, true);
    const char16_t* ids[] = {u"1", u"2", u"3"};
    for (int i = 0; i < views.Count(); ++i) {
        node = views.GetNode(i);
        ASSERT_TRUE(node.IsValid());
        EXPECT_EQ(node.GetAttribute(u"id"), ids[i]);
    }
    // Valid indexes run from 0 to 2 here; one outside that range gives null and not a node from
    // the ends.
    EXPECT_EQ(views.GetNode(3), nullptr);  // index equal to Count()
    EXPECT_EQ(views.GetNode(-1), nullptr);

    // Relative selection of each view's buttons.
    node = views.GetNode(0);
    CXmlNodeListWrapper buttons;
    buttons = node.SelectNodes(u"button_list/button");
    EXPECT_EQ(buttons.Count(), 2);
    // The third view has no buttons. A count of 0 after the earlier 2 also shows that the
    // assignment replaced the old list.
    node = views.GetNode(2);
    buttons = node.SelectNodes(u"button_list/button");
    EXPECT_EQ(buttons.Count(), 0);
}

// Null is kept for bad expressions, as in BadExpressionGivesNull. A valid path without a match
// gives a real list of length 0, which still has to be released, so it is handed to a wrapper.
TEST_F(XmlWrapper, SelectNodesNoMatchIsEmptyListNotNull) {
    CXmlNodeWrapper root(m_doc.GetDocumentElement(), true);
    XmlDomNodeList* raw = root.SelectNodes(u"/configuration/param");
    ASSERT_NE(raw, nullptr);
    CXmlNodeListWrapper list;
    list = raw;
    EXPECT_EQ(list.Count(), 0);
    EXPECT_EQ(list.GetNode(0), nullptr);
}

// Empty text does not mean a missing element: both nodes are valid, one with a start and end tag
// and one self-closed by its name, and only IsValid tells them from a failed selection.
TEST_F(XmlWrapper, TextOfPresentButEmptyElement) {
    CXmlNodeWrapper root(m_doc.GetDocumentElement(), true);
    CXmlNodeWrapper node(root.SelectSingleNode(u"/configuration/empty"), true);
    ASSERT_TRUE(node.IsValid());
    EXPECT_EQ(node.GetText(), u"");
    node = root.SelectSingleNode(u"/configuration/selfclosed");
    ASSERT_TRUE(node.IsValid());
    EXPECT_EQ(node.GetText(), u"");
}

// The trimming applies to the ends of ordinary text only. Character data in a CDATA section keeps
// its blanks, and entity references arrive as the characters they stand for.
TEST_F(XmlWrapper, TextLikeTheDomTextProperty) {
    EXPECT_EQ(TextAt(u"/configuration/padded"), u"60");       // leading/trailing white space trimmed
    EXPECT_EQ(TextAt(u"/configuration/inner"), u"6 0");       // inner white space kept
    EXPECT_EQ(TextAt(u"/configuration/mixed"), u"abc");       // descendants, no comment or PI
    EXPECT_EQ(TextAt(u"/configuration/cdata"), u"  kept  ");  // CDATA not normalized
    EXPECT_EQ(TextAt(u"/configuration/entities"), u"<x> & \u00E9\u4E2D");
}

TEST_F(XmlWrapper, Attributes) {
    CXmlNodeWrapper root(m_doc.GetDocumentElement(), true);
    CXmlNodeWrapper view(root.SelectSingleNode(u"/configuration/view_list/view"), true);
    ASSERT_TRUE(view.IsValid());
    EXPECT_EQ(view.GetAttribute(u"name"), u"first.png");
    // The element carries both name and Name, so a lookup that ignored case would return the wrong
    // one of the two.
    EXPECT_EQ(view.GetAttribute(u"Name"), u"upper");  // exact case
    EXPECT_EQ(view.GetAttribute(u"NAME"), u"");       // other case: not found
    EXPECT_EQ(view.GetAttribute(u"missing"), u"");
    EXPECT_EQ(view.GetAttribute(nullptr), u"");
    CXmlNodeListWrapper views;
    views = root.SelectNodes(u"/configuration/view_list/view");
    // Replaces the first view, whose reference is released by the assignment.
    view = views.GetNode(1);
    EXPECT_EQ(view.GetAttribute(u"name"), u"second.png");  // trimmed like the DOM's text
}

// The value as written (references resolved, nothing trimmed) for readers
// whose values are names that must come back exactly; GetAttribute keeps
// trimming like the DOM's text.
TEST(XmlWrapperAttributeAsWritten, KeepsLeadingAndTrailingBlanks) {
    struct Case {
        const char* value;         // as written in the file
        std::u16string asWritten;  // GetAttributeAsWritten
        std::u16string trimmed;    // GetAttribute
    };
    // The tab, carriage return and line feed are written as character references because an XML
    // parser turns literal ones in an attribute into spaces. In that row the value as written is a
    // tab, "tab", CR and LF, while the trimmed one is just "tab".
    const Case cases[] = {
        {"plain", u"plain", u"plain"},
        {"  both  ", u"  both  ", u"both"},
        {" lead", u" lead", u"lead"},
        {"trail ", u"trail ", u"trail"},
        {" ", u" ", u""},
        {"", u"", u""},
        {"&#9;tab&#13;&#10;", u"\ttab\r\n", u"tab"},
        {"&#32;&amp; &lt;x&gt; &quot;q&quot;&#32;", u" & <x> \"q\" ", u"& <x> \"q\""},
        {" \u00e9\u4e2d ", u" \u00e9\u4e2d ", u"\u00e9\u4e2d"},
    };
    testfiles::TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        // The header declares utf-8, so the last case needs a compiler that encodes narrow string
        // literals as UTF-8. The second attribute, other, has the same value in each round and
        // shows that the lookup goes by name.
        const std::string path =
            dir.Write("a.xml", std::string("<?xml version=\"1.0\" encoding=\"utf-8\"?><r><e name=\"") +
                                   c.value + "\" other=\" x \"/></r>");
        CXmlDocumentWrapper doc;
        ASSERT_TRUE(doc.Load(U16(path).c_str()));
        CXmlNodeWrapper root(doc.GetDocumentElement(), true);
        CXmlNodeWrapper e(root.SelectSingleNode(u"e"), true);
        ASSERT_TRUE(e.IsValid());
        EXPECT_EQ(e.GetAttributeAsWritten(u"name"), c.asWritten);
        EXPECT_EQ(e.GetAttribute(u"name"), c.trimmed);
        EXPECT_EQ(e.GetAttributeAsWritten(u"other"), u" x ");
        EXPECT_EQ(e.GetAttributeAsWritten(u"Name"), u"") << "exact case";
        EXPECT_EQ(e.GetAttributeAsWritten(u"missing"), u"");
        EXPECT_EQ(e.GetAttributeAsWritten(nullptr), u"");
    }
    // A default-constructed wrapper holds no node and must answer like one built from null.
    CXmlNodeWrapper empty;
    EXPECT_EQ(empty.GetAttributeAsWritten(u"name"), u"");
}

TEST_F(XmlWrapper, AssignNullReleasesNode) {
    CXmlNodeWrapper root(m_doc.GetDocumentElement(), true);
    CXmlNodeWrapper node(root.SelectSingleNode(u"/configuration/module_file"), true);
    ASSERT_TRUE(node.IsValid());
    node = nullptr;  // released (the leak checker of the sanitizer build watches this)
    EXPECT_FALSE(node.IsValid());
    EXPECT_EQ(node.GetText(), u"");
}

// A hundred rounds make a reference lost at each assignment add up, and a reference released too
// early would break the selections that follow from the same root.
TEST_F(XmlWrapper, ReassignReleasesPreviousNode) {
    CXmlNodeWrapper root(m_doc.GetDocumentElement(), true);
    CXmlNodeWrapper node(nullptr, true);
    for (int i = 0; i < 100; ++i) {
        node = root.SelectSingleNode(u"/configuration/module_file");
        ASSERT_TRUE(node.IsValid());
    }
    CXmlNodeListWrapper list;
    for (int i = 0; i < 100; ++i) {
        list = root.SelectNodes(u"/configuration/view_list/view");
        ASSERT_EQ(list.Count(), 3);
    }
    // Assigning null releases the last list and leaves the wrapper usable, with a count of 0.
    list = nullptr;
    EXPECT_EQ(list.Count(), 0);
}

TEST_F(XmlWrapper, AutoReleaseFalseLeavesNodeToCreator) {
    CXmlNodeWrapper root(m_doc.GetDocumentElement(), true);
    XmlDomNode* raw = root.SelectSingleNode(u"/configuration/module_file");
    ASSERT_NE(raw, nullptr);
    {
        // With false the wrapper only borrows: its destructor at the end of the block must leave
        // raw alone. At most one wrapper with true may hold the same reference, or it would be
        // released twice.
        CXmlNodeWrapper borrowed(raw, false);
        EXPECT_EQ(borrowed.GetText(), u"libCourtly.so");
    }
    // Still the creator's: usable, and released once by the creator.
    CXmlNodeWrapper owner(raw, true);
    EXPECT_EQ(owner.GetText(), u"libCourtly.so");
}

// Covers callers that keep raw pointers without a wrapper and release them by hand, once per
// selection; releasing null has no effect.
TEST_F(XmlWrapper, UnwrappedReferencesReleasedExplicitly) {
    CXmlNodeWrapper root(m_doc.GetDocumentElement(), true);
    XmlDomNode* node = root.SelectSingleNode(u"/configuration/module_file");
    XmlDomNodeList* list = root.SelectNodes(u"/configuration/view_list/view");
    ASSERT_NE(node, nullptr);  // real references, or there is nothing to release
    ASSERT_NE(list, nullptr);
    XmlReleaseNode(node);
    XmlReleaseNodeList(list);
    XmlReleaseNode(nullptr);
    XmlReleaseNodeList(nullptr);
    // Each release dropped only its own reference (a missed or second one
    // shows in the sanitizer build): the root's and the tree stay usable.
    EXPECT_TRUE(root.IsValid());
    EXPECT_EQ(TextAt(u"/configuration/module_file"), u"libCourtly.so");
    CXmlNodeListWrapper views;
    views = root.SelectNodes(u"/configuration/view_list/view");
    EXPECT_EQ(views.Count(), 3);
}

TEST(XmlWrapperLifetime, NodesOutliveDocumentWrapperAndReload) {
    // Declared outside the block so that both are still held after doc is destroyed.
    CXmlNodeWrapper node(nullptr, true);
    CXmlNodeListWrapper list;
    {
        CXmlDocumentWrapper doc;
        ASSERT_TRUE(doc.Load(U16(Fixture("wrapper.xml")).c_str()));
        CXmlNodeWrapper root(doc.GetDocumentElement(), true);
        node = root.SelectSingleNode(u"/configuration/module_file");
        list = root.SelectNodes(u"/configuration/view_list/view");
        // Loading another file leaves the earlier references on their tree.
        ASSERT_TRUE(doc.Load(U16(Fixture("full.config")).c_str()));
        CXmlNodeWrapper newRoot(doc.GetDocumentElement(), true);
        CXmlNodeWrapper date(newRoot.SelectSingleNode(u"/configuration/module_date"), true);
        EXPECT_EQ(date.GetText(), u"20110523");
    }
    // Still the text from the first file, although doc has since loaded another one and gone away:
    // the held references keep their tree alive.
    EXPECT_EQ(node.GetText(), u"libCourtly.so");
    ASSERT_EQ(list.Count(), 3);
    // Taking a new node from the old list works too; index 2 is the third view, with id 3.
    CXmlNodeWrapper view(list.GetNode(2), true);
    EXPECT_EQ(view.GetAttribute(u"id"), u"3");
}

// An absolute path names the root element as its first step, so a document with another root loads
// well but matches nothing. Callers see an invalid node and an empty list, not a load error.
TEST(XmlWrapperRoot, OtherRootSelectsNothingUnderConfiguration) {
    CXmlDocumentWrapper doc;
    ASSERT_TRUE(doc.Load(U16(Fixture("other_root.config")).c_str()));
    CXmlNodeWrapper root(doc.GetDocumentElement(), true);
    ASSERT_TRUE(root.IsValid());
    CXmlNodeWrapper node(root.SelectSingleNode(u"/configuration/module_file"), true);
    EXPECT_FALSE(node.IsValid());
    EXPECT_EQ(node.GetText(), u"");
    CXmlNodeListWrapper list;
    list = root.SelectNodes(u"/configuration/view_style/view_list/view");
    EXPECT_EQ(list.Count(), 0);
}

}  // namespace
