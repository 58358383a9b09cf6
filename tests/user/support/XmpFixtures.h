#pragma once

// Writes profile LUT files for tests: an XMP packet with the attributes of one kind of LUT file and
// its payloads as Base64 text, in the layout that yields Exiv2 keys such as
// "Xmp.Korvesta.mlutAttributes.undo[1]/rdf:nsid" and "Xmp.Korvesta.mlutClutList.undo[1]/rdf:clutList[1]".
// Each payload item carries a language qualifier: without one, Exiv2 folds the list into one datum.

#include <cstdint>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "korvesta/base/File.h"

namespace korvesta::test {

struct XmpLut {
  std::string kind = "mlut";  // "mlut" or "clut": the attribute list's name
  std::vector<std::pair<std::string, std::string>> attributes;
  std::vector<std::vector<std::uint8_t>> payloads;
};

inline std::string xml_escaped(const std::string& text) {
  std::string out;
  for (const char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

inline std::string xmp_packet(const XmpLut& lut) {
  std::string packet =
      "<?xpacket begin=\"\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
      "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n"
      "<rdf:Description rdf:about=\"\" xmlns:Korvesta=\"http://ns.korvesta.test/lut/1.0/\">\n";
  packet += "<Korvesta:" + lut.kind + "Attributes.undo><rdf:Seq><rdf:li rdf:parseType=\"Resource\">";
  for (const auto& [name, value] : lut.attributes) {
    packet += "<rdf:" + name + ">" + xml_escaped(value) + "</rdf:" + name + ">";
  }
  packet += "</rdf:li></rdf:Seq></Korvesta:" + lut.kind + "Attributes.undo>\n";
  if (!lut.payloads.empty()) {
    packet += "<Korvesta:mlutClutList.undo><rdf:Seq><rdf:li rdf:parseType=\"Resource\"><rdf:clutList><rdf:Seq>";
    for (const auto& payload : lut.payloads) {
      std::vector<char> text;
      base64_encode(payload, text, 76);
      packet += "<rdf:li xml:lang=\"x-default\">" + std::string(text.begin(), text.end()) + "</rdf:li>";
    }
    packet += "</rdf:Seq></rdf:clutList></rdf:li></rdf:Seq></Korvesta:mlutClutList.undo>\n";
  }
  packet += "</rdf:Description></rdf:RDF></x:xmpmeta>\n<?xpacket end=\"w\"?>";
  return packet;
}

inline void write_xmp_file(const std::string& path, const XmpLut& lut) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << xmp_packet(lut);
}

}  // namespace korvesta::test
