// XML DOM wrapper: three small, exception-free classes to load an
// XML file and pick values out of it by XPath. On Linux they sit on pugixml
// (in place of the MSXML DOM); pugixml stays out of this header.
//
// References. A lookup (GetDocumentElement, SelectSingleNode, SelectNodes,
// GetNode) returns one node or node-list reference that belongs to the
// caller, or null. Handing it to a wrapper (constructor or assignment) hands
// over that one reference: the wrapper releases it exactly once and the
// caller must not release it again. A reference never handed to a wrapper is
// released with XmlReleaseNode / XmlReleaseNodeList. A reference keeps the
// tree it points into alive, so it stays usable after its document wrapper is
// destroyed or loads another file.
//
// Texts: paths, XPath expressions and names come in as null-terminated UTF-16
// strings (a null pointer counts as no text); results go out as
// std::u16string values the caller owns.
//
// Nothing here is thread-safe: a reader keeps its wrappers on one thread.
#pragma once

#include <memory>
#include <string>

namespace pugi {
class xml_document;
}

// One node reference (opaque). Released by a wrapper or XmlReleaseNode.
struct XmlDomNode;
// One node-list reference (opaque). Released by a wrapper or
// XmlReleaseNodeList.
struct XmlDomNodeList;

// Release a reference that was not handed to a wrapper. Null is ignored.
void XmlReleaseNode(XmlDomNode* node) noexcept;
void XmlReleaseNodeList(XmlDomNodeList* list) noexcept;

class CXmlDocumentWrapper {
public:
    // Creates the DOM document. When that fails the wrapper stays empty, the
    // failure is logged ("Failed to instantiate an XML DOM." to stderr, where
    // the Windows build showed a message box) and every later operation
    // returns its empty result.
    CXmlDocumentWrapper() noexcept;
    virtual ~CXmlDocumentWrapper();
    CXmlDocumentWrapper(const CXmlDocumentWrapper&) = delete;
    CXmlDocumentWrapper& operator=(const CXmlDocumentWrapper&) = delete;

    // Loads and parses the file at path synchronously. True only on success;
    // a missing file, a file that is not well-formed XML (also: no root
    // element, more than one root element, an attribute given twice) or any
    // other failure gives false and leaves the document without content.
    // Any encoding pugixml detects (UTF-8, UTF-16/32 with or without BOM,
    // Latin-1 by declaration) is accepted.
    bool Load(const char16_t* path) noexcept;

    // The root element of the loaded document as a caller-owned reference;
    // null when the wrapper is empty or nothing is loaded.
    [[nodiscard]] XmlDomNode* GetDocumentElement() const noexcept;

private:
    std::shared_ptr<pugi::xml_document> m_doc;  // null when creating the DOM failed
};

class CXmlNodeWrapper {
public:
    // Holds node (may be null) and the auto-release flag. With the flag false
    // the destructor drops the reference without releasing it: it stays the
    // creator's. Every caller in the system passes true.
    explicit CXmlNodeWrapper(XmlDomNode* node = nullptr, bool autoRelease = true) noexcept;
    virtual ~CXmlNodeWrapper();
    CXmlNodeWrapper(const CXmlNodeWrapper&) = delete;
    CXmlNodeWrapper& operator=(const CXmlNodeWrapper&) = delete;

    // Releases the held reference (if any, whatever the flag), then holds
    // node (may be null). Assigning the reference already held changes
    // nothing.
    CXmlNodeWrapper& operator=(XmlDomNode* node) noexcept;

    // True when a node is held.
    bool IsValid() const noexcept;

    // The first node (in document order) that the XPath expression selects,
    // evaluated with the held node as context ("/..." starts from the
    // document root). Null when no node is held, nothing matches, or the
    // expression is bad or does not select nodes (not reported).
    [[nodiscard]] XmlDomNode* SelectSingleNode(const char16_t* xpath) const noexcept;

    // All nodes the expression selects, in document order; an empty list
    // (not null) when nothing matches; null when no node is held or the
    // expression is bad.
    [[nodiscard]] XmlDomNodeList* SelectNodes(const char16_t* xpath) const noexcept;

    // Text content of the held node as the DOM's text property gives it: the
    // text and CDATA of the node and its descendants concatenated (comments
    // and processing instructions left out), leading and trailing white
    // space (space, tab, CR, LF) of non-CDATA text trimmed. Empty when no
    // node is held.
    std::u16string GetText() const;

    // Text of the attribute called name (exact, case-sensitive) on the held
    // element, leading and trailing white space trimmed; empty when no node
    // is held, the node is not an element or has no such attribute.
    std::u16string GetAttribute(const char16_t* name) const;

    // Text of the attribute as the file gives it: references resolved,
    // nothing trimmed. For readers whose values must come back exactly as
    // they were written (names that are looked up again); the same empty
    // results as GetAttribute.
    std::u16string GetAttributeAsWritten(const char16_t* name) const;

private:
    bool m_autoRelease;
    XmlDomNode* m_node;
};

class CXmlNodeListWrapper {
public:
    CXmlNodeListWrapper() noexcept;
    virtual ~CXmlNodeListWrapper();
    CXmlNodeListWrapper(const CXmlNodeListWrapper&) = delete;
    CXmlNodeListWrapper& operator=(const CXmlNodeListWrapper&) = delete;

    // Releases the held list (if any), then holds list (may be null).
    // Assigning the list already held changes nothing.
    CXmlNodeListWrapper& operator=(XmlDomNodeList* list) noexcept;

    // Number of nodes in the list; 0 when no list is held.
    int Count() const noexcept;

    // The node at the 0-based index as a caller-owned reference; null when no
    // list is held or the index is outside the list.
    [[nodiscard]] XmlDomNode* GetNode(int index) const noexcept;

private:
    XmlDomNodeList* m_list;
};
