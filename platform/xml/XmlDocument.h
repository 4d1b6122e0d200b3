// The framework's XML document, over libxml2. A document is created for a
// file name and owned through its reference (IXMLDocument); SetActive(true)
// reads and parses the file, SetActive(false) releases the tree. Nodes and
// node lists are references too: each keeps the parsed tree alive, so one
// that outlives the document's deactivation stays valid.
//
// Parsing is non-validating, never touches the network, loads no DTD and
// substitutes no entities (an entity reference stays a node of its own);
// whitespace-only text is dropped, and the parser's messages are collected
// instead of printed. Names and texts are wide strings, converted from the
// parser's UTF-8.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/core/Exceptions.h"

// A file that cannot be read or parsed. The message is the reason, "\r\n",
// "Line: " with the line number, "\r\n" and the first 40 characters of the
// offending source line.
OMBREL_DECLARE_EXCEPTION(EDOMParseError, Exception);
// Misuse of a document or node ("Element does not contain a single text
// node", an inactive document, a missing element).
OMBREL_DECLARE_EXCEPTION(EXMLDocError, Exception);

struct _xmlNode;
namespace xmldetail {
struct Tree;
}

class TXMLNode;
using IXMLNode = std::shared_ptr<TXMLNode>;

class TXMLNodeList {
public:
    TXMLNodeList() = default;
    int Count() const { return static_cast<int>(FNodes.size()); }
    // Raises EListError for an index outside the list.
    IXMLNode Get(int index) const;
    // The first node whose name equals nodeName code unit by code unit, or
    // null.
    IXMLNode FindNode(const std::u16string& nodeName) const;

private:
    friend class TXMLNode;
    friend class TXMLDocument;
    // The sibling chain that starts at first.
    TXMLNodeList(std::shared_ptr<xmldetail::Tree> tree, _xmlNode* first);
    std::shared_ptr<xmldetail::Tree> FTree;
    std::vector<_xmlNode*> FNodes;
};

class TXMLNode {
public:
    TXMLNode(std::shared_ptr<xmldetail::Tree> tree, _xmlNode* node);
    // The DOM name: an element's qualified name, a processing instruction's
    // target, "#text", "#cdata-section", "#comment".
    std::u16string NodeName() const;
    TXMLNodeList ChildNodes() const;
    // For an element: empty without child nodes, the value of its only child
    // when that is a text or CDATA node, else EXMLDocError "Element does not
    // contain a single text node". For other nodes: their value.
    std::u16string Text() const;

private:
    std::shared_ptr<xmldetail::Tree> FTree;
    _xmlNode* FNode;
};

class TXMLDocument {
public:
    explicit TXMLDocument(std::u16string fileName) : FFileName(std::move(fileName)) {}
    const std::u16string& FileName() const { return FFileName; }
    bool Active() const { return FTree != nullptr; }
    // Activating reads and parses FileName (EDOMParseError when it can't);
    // deactivating drops the document's hold on the tree.
    void SetActive(bool value);
    // The top-level nodes (processing instructions, comments, the document
    // type and the root element); EXMLDocError when the document is inactive.
    TXMLNodeList ChildNodes() const;

private:
    std::u16string FFileName;
    std::shared_ptr<xmldetail::Tree> FTree;
};
using IXMLDocument = std::shared_ptr<TXMLDocument>;
