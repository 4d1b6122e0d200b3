#include "platform/xml/XmlDocument.h"

#include <fcntl.h>
#include <unistd.h>

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlerror.h>
#include <libxml/xmlversion.h>

#include <cerrno>
#include <cstring>

#include "platform/core/CodePage.h"
#include "platform/core/Files.h"

namespace xmldetail {
// Owns one parsed tree; documents, nodes and lists share it.
struct Tree {
    xmlDocPtr Doc = nullptr;
    explicit Tree(xmlDocPtr doc) : Doc(doc) {}
    ~Tree() { xmlFreeDoc(Doc); }
    Tree(const Tree&) = delete;
    Tree& operator=(const Tree&) = delete;
};
}  // namespace xmldetail

namespace {

// Decodes one UTF-8 sequence at s[i]; a malformed byte is taken as the
// Latin-1 character of the same value (a source line in a legacy encoding
// then still shows its ASCII part faithfully).
char32_t DecodeUtf8(const std::string& s, size_t& i) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    const size_t n = c >= 0xF0 && c < 0xF5 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 ? 2 : 1;
    if (n == 1 || c >= 0xF5 || i + n > s.size()) {
        ++i;
        return c;
    }
    char32_t cp = c & (0x3F >> (n - 1));
    for (size_t k = 1; k < n; ++k) {
        const unsigned char t = static_cast<unsigned char>(s[i + k]);
        if ((t & 0xC0) != 0x80) {
            ++i;
            return c;
        }
        cp = (cp << 6) | (t & 0x3F);
    }
    static const char32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < kMin[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        ++i;
        return c;
    }
    i += n;
    return cp;
}

void AppendUtf16(std::u16string& out, char32_t cp) {
    if (cp >= 0x10000) {
        cp -= 0x10000;
        out += static_cast<char16_t>(0xD800 + (cp >> 10));
        out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    } else {
        out += static_cast<char16_t>(cp);
    }
}

std::u16string Utf8ToWide(const std::string& s) {
    std::u16string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size();) AppendUtf16(out, DecodeUtf8(s, i));
    return out;
}

std::u16string Utf8ToWide(const xmlChar* s) {
    return s ? Utf8ToWide(std::string(reinterpret_cast<const char*>(s))) : std::u16string();
}

// Linux file names are UTF-8; an unpaired surrogate becomes U+FFFD.
std::string WideToUtf8(const std::u16string& s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        char32_t cp = s[i];
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF)
            cp = 0x10000 + ((cp - 0xD800) << 10) + (s[++i] - 0xDC00);
        else if (cp >= 0xD800 && cp <= 0xDFFF)
            cp = 0xFFFD;
        if (cp < 0x80) {
            out += static_cast<char>(cp);
        } else if (cp < 0x800) {
            out += static_cast<char>(0xC0 | (cp >> 6));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            out += static_cast<char>(0xE0 | (cp >> 12));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (cp >> 18));
            out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        }
    }
    return out;
}

// The source as wide text for the error excerpt. UTF-16 is recognised by
// its byte-order mark or by the "<" of the first character; anything else
// is read as UTF-8.
std::u16string SourceAsWide(const std::string& bytes) {
    const auto at = [&](size_t i) { return static_cast<unsigned char>(bytes[i]); };
    bool big = false;
    bool utf16 = false;
    size_t start = 0;
    if (bytes.size() >= 2 && ((at(0) == 0xFF && at(1) == 0xFE) || (at(0) == 0xFE && at(1) == 0xFF))) {
        utf16 = true;
        big = at(0) == 0xFE;
        start = 2;
    } else if (bytes.size() >= 2 && ((at(0) == '<' && at(1) == 0) || (at(0) == 0 && at(1) == '<'))) {
        utf16 = true;
        big = at(0) == 0;
    }
    if (!utf16) {
        if (bytes.size() >= 3 && at(0) == 0xEF && at(1) == 0xBB && at(2) == 0xBF) return Utf8ToWide(bytes.substr(3));
        return Utf8ToWide(bytes);
    }
    std::u16string out;
    for (size_t i = start; i + 1 < bytes.size(); i += 2)
        out += static_cast<char16_t>(big ? (at(i) << 8) | at(i + 1) : at(i) | (at(i + 1) << 8));
    return out;
}

// Line `line` (counted from 1; "\r\n", "\n" and "\r" end a line), at most
// 40 characters of it.
std::u16string SourceLine(const std::string& bytes, int line) {
    if (line < 1) return std::u16string();
    const std::u16string text = SourceAsWide(bytes);
    size_t pos = 0;
    for (int n = 1; n < line; ++n) {
        const size_t end = text.find_first_of(u"\r\n", pos);
        if (end == std::u16string::npos) return std::u16string();
        pos = end + (text[end] == u'\r' && end + 1 < text.size() && text[end + 1] == u'\n' ? 2 : 1);
    }
    const size_t end = text.find_first_of(u"\r\n", pos);
    std::u16string result = text.substr(pos, end == std::u16string::npos ? std::u16string::npos : end - pos);
    if (result.size() > 40) result.resize(40);
    return result;
}

[[noreturn]] void RaiseParseError(const std::u16string& reason, int line, const std::u16string& srcText) {
    const std::u16string message = reason + u"\r\n" + u"Line" + u": " + Utf8ToWide(std::to_string(line)) + u"\r\n" + srcText;
    throw EDOMParseError(WideToAnsi(message));
}

// Collects the parser's messages in place of printing them. The first error
// of the highest level is the one that rejected the document (a namespace
// error still yields a document, a fatal one doesn't).
struct ErrorSink {
    int Level = XML_ERR_NONE;
    std::string Reason;
    int Line = 0;
};

#if LIBXML_VERSION >= 21200
void CollectError(void* data, const xmlError* error) {
#else
void CollectError(void* data, xmlErrorPtr error) {
#endif
    auto* sink = static_cast<ErrorSink*>(data);
    if (!error || error->level < XML_ERR_ERROR || sink->Level >= error->level) return;
    sink->Level = error->level;
    sink->Reason = error->message ? error->message : "";
    while (!sink->Reason.empty() && (sink->Reason.back() == '\n' || sink->Reason.back() == '\r' ||
                                     sink->Reason.back() == ' '))
        sink->Reason.pop_back();
    sink->Line = error->line;
}

// Reads the whole file; the reason is the system's on failure.
bool ReadWholeFile(const std::string& path, std::string& bytes, std::string& reason) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        reason = std::strerror(errno);
        return false;
    }
    char chunk[16384];
    for (;;) {
        const ssize_t got = read(fd, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            reason = std::strerror(errno);
            close(fd);
            return false;
        }
        if (got == 0) break;
        bytes.append(chunk, static_cast<size_t>(got));
    }
    close(fd);
    return true;
}

// Whitespace preservation off: a text node of whitespace alone is no node of
// the document (the parser keeps one where it is an element's only content),
// unless xml:space="preserve" asks for it. CDATA sections stay.
void DropWhitespaceText(xmlNodePtr node) {
    for (xmlNodePtr child = node->children; child;) {
        const xmlNodePtr next = child->next;
        if (child->type == XML_TEXT_NODE && xmlIsBlankNode(child) && xmlNodeGetSpacePreserve(node) != 1) {
            xmlUnlinkNode(child);
            xmlFreeNode(child);
        } else if (child->type == XML_ELEMENT_NODE) {
            DropWhitespaceText(child);
        }
        child = next;
    }
}

std::shared_ptr<xmldetail::Tree> Parse(const std::u16string& fileName) {
    const std::string path = ToPosixPath(WideToUtf8(fileName));
    std::string bytes, reason;
    if (!ReadWholeFile(path, bytes, reason))
        RaiseParseError(Utf8ToWide("Cannot read \"" + path + "\": " + reason), 0, std::u16string());

    auto tree = std::make_shared<xmldetail::Tree>(nullptr);
    xmlInitParser();
    xmlParserCtxtPtr ctxt = xmlNewParserCtxt();
    if (!ctxt) throw EOutOfMemory("Out of memory");
    ErrorSink sink;
    // The thread's structured handler receives every error of this parse,
    // those raised without the parser context (encoding conversion) too.
    const xmlStructuredErrorFunc savedHandler = xmlStructuredError;
    void* const savedContext = xmlStructuredErrorContext;
    xmlSetStructuredErrorFunc(&sink, CollectError);
    const int options = XML_PARSE_NONET | XML_PARSE_NOBLANKS | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;
    tree->Doc = bytes.size() > static_cast<size_t>(INT32_MAX)
                        ? nullptr
                        : xmlCtxtReadMemory(ctxt, bytes.data(), static_cast<int>(bytes.size()), path.c_str(),
                                            nullptr, options);
    const bool wellFormed = tree->Doc && ctxt->wellFormed;
    xmlFreeParserCtxt(ctxt);
    xmlSetStructuredErrorFunc(savedContext, savedHandler);
    if (!wellFormed) {
        if (sink.Level == XML_ERR_NONE) sink.Reason = "The document could not be parsed";
        RaiseParseError(Utf8ToWide(sink.Reason), sink.Line, SourceLine(bytes, sink.Line));
    }
    DropWhitespaceText(reinterpret_cast<xmlNodePtr>(tree->Doc));
    return tree;
}

}  // namespace

TXMLNodeList::TXMLNodeList(std::shared_ptr<xmldetail::Tree> tree, _xmlNode* first) : FTree(std::move(tree)) {
    for (xmlNodePtr n = first; n; n = n->next) FNodes.push_back(n);
}

IXMLNode TXMLNodeList::Get(int index) const {
    if (index < 0 || index >= Count()) throw EListError("List index out of bounds (" + std::to_string(index) + ")");
    return std::make_shared<TXMLNode>(FTree, FNodes[static_cast<size_t>(index)]);
}

IXMLNode TXMLNodeList::FindNode(const std::u16string& nodeName) const {
    for (int i = 0; i < Count(); ++i) {
        IXMLNode node = Get(i);
        if (node->NodeName() == nodeName) return node;
    }
    return nullptr;
}

TXMLNode::TXMLNode(std::shared_ptr<xmldetail::Tree> tree, _xmlNode* node) : FTree(std::move(tree)), FNode(node) {}

std::u16string TXMLNode::NodeName() const {
    switch (FNode->type) {
        case XML_TEXT_NODE: return u"#text";
        case XML_CDATA_SECTION_NODE: return u"#cdata-section";
        case XML_COMMENT_NODE: return u"#comment";
        case XML_DOCUMENT_NODE: return u"#document";
        case XML_DOCUMENT_FRAG_NODE: return u"#document-fragment";
        case XML_ELEMENT_NODE:
            if (FNode->ns && FNode->ns->prefix) return Utf8ToWide(FNode->ns->prefix) + u":" + Utf8ToWide(FNode->name);
            return Utf8ToWide(FNode->name);
        default: return Utf8ToWide(FNode->name);
    }
}

TXMLNodeList TXMLNode::ChildNodes() const {
    // Attributes and DTD declarations are not child nodes.
    if (FNode->type == XML_DTD_NODE || FNode->type == XML_ENTITY_REF_NODE) return TXMLNodeList();
    return TXMLNodeList(FTree, FNode->children);
}

std::u16string TXMLNode::Text() const {
    if (FNode->type != XML_ELEMENT_NODE) {
        if (FNode->type == XML_DTD_NODE || FNode->type == XML_ENTITY_REF_NODE) return std::u16string();
        return Utf8ToWide(FNode->content);
    }
    const xmlNodePtr child = FNode->children;
    if (!child) return std::u16string();
    if (child->next || (child->type != XML_TEXT_NODE && child->type != XML_CDATA_SECTION_NODE))
        throw EXMLDocError("Element does not contain a single text node");
    return Utf8ToWide(child->content);
}

void TXMLDocument::SetActive(bool value) {
    if (value == Active()) return;
    FTree = value ? Parse(FFileName) : nullptr;
}

TXMLNodeList TXMLDocument::ChildNodes() const {
    if (!FTree) throw EXMLDocError("XML document is not active");
    return TXMLNodeList(FTree, FTree->Doc->children);
}
