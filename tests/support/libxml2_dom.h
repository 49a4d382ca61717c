// Natively, libxml2 stands in for the platform's DOMDocument behind the reader's DOM seam
// (client/log/xml_dom.h): configured as the program configures MSXML (no document type, no
// external entities, no validation, whitespace kept and the blank text between elements
// dropped by Children), with libxml2's own bounds (elements nested at most 256 deep).
// The fuzz target of the XML bottle log reader and the native tests use it.
#pragma once
#include <memory>

#include "client/log/xml_dom.h"

namespace dm {

std::unique_ptr<IXmlDocument> CreateLibxml2Document();

}  // namespace dm
