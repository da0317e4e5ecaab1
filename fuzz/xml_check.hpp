#pragma once
// What the fuzz targets of the pictures share: a fault stops the run at once
// with a line that says what broke, and a picture is checked by parsing it
// back with libxml2, whose own complaints are kept quiet.

#include <libxml/parser.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace portico::fuzz {

inline void check(bool ok, const char* target, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "%s: %s\n", target, what);
  std::abort();
}

inline void ignoreXmlError(void*, const char*, ...) {}

inline void quietXmlErrors() { xmlSetGenericErrorFunc(nullptr, ignoreXmlError); }

inline bool wellFormedXml(const std::string& xml) {
  xmlDocPtr doc = xmlReadMemory(xml.data(), static_cast<int>(xml.size()), "picture.svg", nullptr,
                                XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_HUGE);
  if (doc == nullptr) return false;
  xmlFreeDoc(doc);
  return true;
}

}  // namespace portico::fuzz
