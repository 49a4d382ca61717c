/*
 * Parses the bytes in memory with validation on and returns the parser's complaints as text. The
 * messages arrive through libxml2's generic error handler, which is pointed at a local string
 * during the parse. The former handler must be back in place before that string goes out of scope.
 */
#include "tests/log/xml_log_validity.h"

#include <libxml/parser.h>
#include <libxml/xmlerror.h>

#include <cstdarg>
#include <cstdio>

namespace {

void Collect(void* context, const char* format, ...) {
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    *static_cast<std::string*>(context) += text;
}

}  // namespace

std::string XmlLogValidityErrors(const std::string& bytes) {
    xmlInitParser();
    std::string errors;
    // The messages go to this check's text while it runs; whatever handler was set comes back.
    void* const previousContext = xmlGenericErrorContext;
    const xmlGenericErrorFunc previous = xmlGenericError;
    xmlSetGenericErrorFunc(&errors, &Collect);
    xmlParserCtxtPtr parser = xmlNewParserCtxt();
    xmlDocPtr doc = parser ? xmlCtxtReadMemory(parser, bytes.data(), static_cast<int>(bytes.size()), "saved.xml",
                                               nullptr, XML_PARSE_DTDVALID | XML_PARSE_NONET)
                           : nullptr;
    // A document can come back from a well-formed file that breaks its document type, so the
    // pointer alone proves nothing.
    const bool valid = doc && parser->wellFormed && parser->valid;
    if (doc) xmlFreeDoc(doc);
    if (parser) xmlFreeParserCtxt(parser);
    xmlSetGenericErrorFunc(previousContext, previous);
    if (valid) return std::string();
    // Without this filler a failure that printed nothing would return the empty text, which means
    // valid.
    if (errors.empty()) errors = "not valid (no message)";
    constexpr std::size_t kShownBytes = 1500;  // the first few messages say enough
    if (errors.size() > kShownBytes) errors = errors.substr(0, kShownBytes) + "...";
    return errors;
}
