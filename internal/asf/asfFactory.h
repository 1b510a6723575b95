#pragma once
// Builds header objects of the right class from a stream.
#include <memory>

#include "asfObject.h"

namespace mosaro {

// Reads an object header and the object it opens; the caller owns it.
// ctx bounds the object by the enclosing one and counts the nesting.
std::unique_ptr<TBaseHeaderObject> createAsfObject(TJQBaseStream& s, const AsfReadContext& ctx = {});
// The same, for an object header already read.
std::unique_ptr<TBaseHeaderObject> createAsfObjectFromHeader(TJQBaseStream& s, const AsfObjectHeader& header,
                                                             const AsfReadContext& ctx = {});
// Raises unless an object with this header, just read, fits in the stream
// and in the enclosing object, and nests no deeper than allowed.
void asfCheckObjectFits(TJQBaseStream& s, const AsfObjectHeader& header, const AsfReadContext& ctx);

}  // namespace mosaro
