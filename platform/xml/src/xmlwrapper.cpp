// XML DOM wrapper over pugixml.
#include <platform/xmlwrapper.h>

#include <platform/utf.h>

#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <utility>

#include <sys/stat.h>

#include <pugixml.hpp>

struct XmlDomNode {
    std::shared_ptr<pugi::xml_document> doc;  // keeps the tree alive
    pugi::xpath_node node;
};

struct XmlDomNodeList {
    std::shared_ptr<pugi::xml_document> doc;
    pugi::xpath_node_set set;
};

namespace {

std::string ToUtf8(const char16_t* s) { return platform::ToUtf8(s); }
std::u16string ToUtf16(const std::string& s) { return platform::FromUtf8(s); }

bool IsXmlSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string Trim(const char* s) {
    std::string t(s ? s : "");
    size_t b = 0;
    size_t e = t.size();
    while (b < e && IsXmlSpace(t[b])) ++b;
    while (e > b && IsXmlSpace(t[e - 1])) --e;
    return t.substr(b, e - b);
}

// The DOM's text property of an element or the document: every text and
// CDATA descendant in document order. Leading white space is trimmed when the
// text starts with ordinary text, trailing when it ends with it (CDATA is
// never normalized).
std::string DescendantText(const pugi::xml_node& n) {
    std::string out;
    bool firstIsText = false;
    bool lastIsText = false;
    bool any = false;
    pugi::xml_node cur = n.first_child();
    while (cur) {
        const pugi::xml_node_type t = cur.type();
        if (t == pugi::node_pcdata || t == pugi::node_cdata) {
            const bool isText = t == pugi::node_pcdata;
            if (!any) firstIsText = isText;
            lastIsText = isText;
            any = true;
            out += cur.value();
        }
        if (cur.first_child()) {
            cur = cur.first_child();
            continue;
        }
        while (cur && cur != n && !cur.next_sibling()) cur = cur.parent();
        if (!cur || cur == n) break;
        cur = cur.next_sibling();
    }
    size_t b = 0;
    size_t e = out.size();
    if (firstIsText)
        while (b < e && IsXmlSpace(out[b])) ++b;
    if (lastIsText)
        while (e > b && IsXmlSpace(out[e - 1])) --e;
    return out.substr(b, e - b);
}

// Checks pugixml leaves to the caller: exactly one root element, and no
// attribute given twice on one element (MSXML rejects both).
bool WellFormedBeyondParser(const pugi::xml_document& doc) {
    int roots = 0;
    for (pugi::xml_node c = doc.first_child(); c; c = c.next_sibling())
        if (c.type() == pugi::node_element) ++roots;
    if (roots != 1) return false;
    pugi::xml_node cur = doc.document_element();
    const pugi::xml_node root = cur;
    while (cur) {
        if (cur.type() == pugi::node_element) {
            for (pugi::xml_attribute a = cur.first_attribute(); a; a = a.next_attribute())
                for (pugi::xml_attribute b = a.next_attribute(); b; b = b.next_attribute())
                    if (std::strcmp(a.name(), b.name()) == 0) return false;
        }
        if (cur.first_child()) {
            cur = cur.first_child();
            continue;
        }
        while (cur && cur != root && !cur.next_sibling()) cur = cur.parent();
        if (!cur || cur == root) break;
        cur = cur.next_sibling();
    }
    return true;
}

// Reads a whole regular file. Folders, devices and pipes are refused (pugixml's
// own file reader would take a folder's bogus size for an allocation).
bool ReadRegularFile(const std::string& path, std::string& out) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    struct stat st {};
    bool ok = ::fstat(fileno(f), &st) == 0 && S_ISREG(st.st_mode);
    if (ok) {
        out.reserve(static_cast<size_t>(st.st_size));
        char chunk[65536];
        size_t n;
        while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) out.append(chunk, n);
        ok = !std::ferror(f);
    }
    std::fclose(f);
    return ok;
}

}  // namespace

void XmlReleaseNode(XmlDomNode* node) noexcept { delete node; }

void XmlReleaseNodeList(XmlDomNodeList* list) noexcept { delete list; }

// ---------------------------------------------------------------------------
// CXmlDocumentWrapper

CXmlDocumentWrapper::CXmlDocumentWrapper() noexcept {
    try {
        m_doc = std::make_shared<pugi::xml_document>();
    } catch (...) {
        m_doc.reset();
    }
    if (!m_doc) {
        // Deviation: the Windows build shows a modal message box (caption
        // "Error"); this library has no GUI, so the message is logged.
        std::fputs("Error: Failed to instantiate an XML DOM.\n", stderr);
    }
}

CXmlDocumentWrapper::~CXmlDocumentWrapper() = default;

bool CXmlDocumentWrapper::Load(const char16_t* path) noexcept {
    if (!m_doc) return false;
    try {
        // A fresh tree per load: references taken from an earlier load keep
        // their own tree alive.
        auto fresh = std::make_shared<pugi::xml_document>();
        m_doc = fresh;
        if (!path || !*path) return false;
        std::string bytes;
        if (!ReadRegularFile(ToUtf8(path), bytes)) return false;
        const pugi::xml_parse_result r =
            fresh->load_buffer(bytes.data(), bytes.size(), pugi::parse_default, pugi::encoding_auto);
        if (!r || !WellFormedBeyondParser(*fresh)) {
            fresh->reset();
            return false;
        }
        return true;
    } catch (...) {
        if (m_doc) m_doc->reset();
        return false;
    }
}

XmlDomNode* CXmlDocumentWrapper::GetDocumentElement() const noexcept {
    if (!m_doc) return nullptr;
    const pugi::xml_node root = m_doc->document_element();
    if (!root) return nullptr;
    return new (std::nothrow) XmlDomNode{m_doc, pugi::xpath_node(root)};
}

// ---------------------------------------------------------------------------
// CXmlNodeWrapper

CXmlNodeWrapper::CXmlNodeWrapper(XmlDomNode* node, bool autoRelease) noexcept
    : m_autoRelease(autoRelease), m_node(node) {}

CXmlNodeWrapper::~CXmlNodeWrapper() {
    if (m_autoRelease) delete m_node;
    // With the flag false the reference is left to its creator.
    m_node = nullptr;
}

CXmlNodeWrapper& CXmlNodeWrapper::operator=(XmlDomNode* node) noexcept {
    if (node == m_node) return *this;
    delete m_node;
    m_node = node;
    return *this;
}

bool CXmlNodeWrapper::IsValid() const noexcept { return m_node != nullptr; }

XmlDomNode* CXmlNodeWrapper::SelectSingleNode(const char16_t* xpath) const noexcept {
    if (!m_node || !xpath) return nullptr;
    try {
        const std::string expr = ToUtf8(xpath);
        const pugi::xpath_query query(expr.c_str());
        const pugi::xpath_node found = query.evaluate_node(m_node->node);
        if (!found) return nullptr;
        return new XmlDomNode{m_node->doc, found};
    } catch (...) {
        // Bad expression, not a node set, or out of memory: null, unreported.
        return nullptr;
    }
}

XmlDomNodeList* CXmlNodeWrapper::SelectNodes(const char16_t* xpath) const noexcept {
    if (!m_node || !xpath) return nullptr;
    try {
        const std::string expr = ToUtf8(xpath);
        const pugi::xpath_query query(expr.c_str());
        pugi::xpath_node_set set = query.evaluate_node_set(m_node->node);
        set.sort();
        return new XmlDomNodeList{m_node->doc, std::move(set)};
    } catch (...) {
        return nullptr;
    }
}

std::u16string CXmlNodeWrapper::GetText() const {
    if (!m_node) return {};
    const pugi::xpath_node& xn = m_node->node;
    if (xn.attribute()) return ToUtf16(Trim(xn.attribute().value()));
    const pugi::xml_node n = xn.node();
    switch (n.type()) {
    case pugi::node_element:
    case pugi::node_document: return ToUtf16(DescendantText(n));
    case pugi::node_pcdata: return ToUtf16(Trim(n.value()));
    default: return ToUtf16(n.value());
    }
}

namespace {

// The attribute called name on the held element; empty when there is none.
pugi::xml_attribute FindAttribute(const XmlDomNode* node, const char16_t* name) {
    if (!node || !name) return {};
    const pugi::xml_node n = node->node.node();
    if (!n || n.type() != pugi::node_element) return {};
    const std::string key = ToUtf8(name);
    return n.attribute(key.c_str());
}

}  // namespace

std::u16string CXmlNodeWrapper::GetAttribute(const char16_t* name) const {
    const pugi::xml_attribute a = FindAttribute(m_node, name);
    if (!a) return {};
    return ToUtf16(Trim(a.value()));
}

std::u16string CXmlNodeWrapper::GetAttributeAsWritten(const char16_t* name) const {
    const pugi::xml_attribute a = FindAttribute(m_node, name);
    if (!a) return {};
    return ToUtf16(a.value());
}

// ---------------------------------------------------------------------------
// CXmlNodeListWrapper

CXmlNodeListWrapper::CXmlNodeListWrapper() noexcept : m_list(nullptr) {}

CXmlNodeListWrapper::~CXmlNodeListWrapper() { delete m_list; }

CXmlNodeListWrapper& CXmlNodeListWrapper::operator=(XmlDomNodeList* list) noexcept {
    if (list == m_list) return *this;
    delete m_list;
    m_list = list;
    return *this;
}

int CXmlNodeListWrapper::Count() const noexcept {
    if (!m_list) return 0;
    return static_cast<int>(m_list->set.size());
}

XmlDomNode* CXmlNodeListWrapper::GetNode(int index) const noexcept {
    if (!m_list || index < 0 || static_cast<size_t>(index) >= m_list->set.size()) return nullptr;
    return new (std::nothrow) XmlDomNode{m_list->doc, m_list->set[static_cast<size_t>(index)]};
}
