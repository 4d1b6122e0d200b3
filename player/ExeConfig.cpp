/*
 * Parses the settings file into a DOM tree and converts four named children of its root into the
 * caller's variables.
 */
#include "player/ExeConfig.h"

#include "platform/core/CodePage.h"
#include "platform/core/IntParse.h"
#include "platform/xml/XmlDocument.h"

namespace {
// A missing element is reported by name rather than left as a null node.
IXMLNode RequireNode(const TXMLNodeList& list, const std::u16string& name) {
    IXMLNode node = list.FindNode(name);
    if (!node) throw EXMLDocError("Element \"" + WideToAnsi(name) + "\" not found");
    return node;
}
}  // namespace

void ReadExeConfigFile(const std::string& path, std::string& caption, int32_t& mode, int32_t& width,
                       int32_t& height) {
    IXMLDocument doc = std::make_shared<TXMLDocument>(AnsiToWide(path));
    try {
        doc->SetActive(true);
        const TXMLNodeList elements = RequireNode(doc->ChildNodes(), u"ExeConfig")->ChildNodes();
        const auto text = [&](const char16_t* name) { return WideToAnsi(RequireNode(elements, name)->Text()); };
        // Assigned one by one: without WindowOpenWidth, caption and mode are already new while
        // width and height keep their old values.
        caption = text(u"ExeCaption");
        // An empty element gives the default; a missing one raises instead.
        mode = StrToIntDef(text(u"WindowOpenMode"), 1);
        width = StrToIntDef(text(u"WindowOpenWidth"), 800);
        height = StrToIntDef(text(u"WindowOpenHeight"), 600);
    } catch (...) {
        doc->SetActive(false);
        throw;
    }
    // The node list ended with the try block, so this releases the tree.
    doc->SetActive(false);
}
