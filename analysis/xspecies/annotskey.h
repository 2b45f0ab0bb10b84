// The cross-species annotation key table: per annotation id its key (the identifier that every
// species' class table uses too, such as a gene-ontology term) and description, and the map from
// key back to id. The species functional database owns one; the cross-species annotation modules
// walk its ids.
//
// Records: id, then four fields each ended by a TAB (a discarded remainder after the id, the key,
// a skipped field, the description; a line end inside them is an ordinary character), then an
// integer that is skipped. Every record must read whole: "<source> line <N>: ..." otherwise.
#pragma once

#include <iosfwd>
#include <map>
#include <string>
#include <vector>

class AnnotsKey {
 public:
  // Adds the records of the stream, named source in messages. An id that is not a whole number
  // in 0..10,000,000, a record that the end of input cuts off before its description and a last
  // field that is not one integer are fatal.
  void read(std::istream& in, const std::string& source);

  std::vector<std::string> descs;  // by annotation id
  std::vector<std::string> keys;   // by annotation id
  std::map<std::string, int> key_ids;
};
