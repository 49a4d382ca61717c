// A saved file checked against its own document type with libxml2's validating parser (what
// `xmllint --valid` does), natively.
#pragma once
#include <string>

// The parser's messages for `bytes` (the whole file, declaration and document type included),
// or an empty text when the file is well-formed and valid against its internal subset.
std::string XmlLogValidityErrors(const std::string& bytes);
