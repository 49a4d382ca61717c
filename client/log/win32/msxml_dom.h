// The XML DOM seam backed by the platform's DOMDocument (MSXML through COM).
#pragma once
#include "client/log/xml_dom.h"

namespace dm {

// Makes a DOMDocument configured for synchronous loading, no validation, no external
// entities, DTDs prohibited where the parser knows the property, whitespace dropped.
// Null when COM cannot create it. COM must be initialised on the calling thread.
std::unique_ptr<IXmlDocument> CreateMsxmlDocument();

}  // namespace dm
