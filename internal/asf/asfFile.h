#pragma once
// Reading a whole ASF file: the header object, the data object and the
// objects after it; and the text dump of an object tree.
#include <memory>
#include <string>
#include <vector>

#include "asfDataObject.h"
#include "asfHeaderObjects.h"

namespace mosaro {

class TStreamPropertiesObject;

struct TAsfFile {
    std::unique_ptr<THeaderObject> header;
    std::unique_ptr<TDataObject> data;
    // Everything after the data object (the index objects).
    std::vector<std::unique_ptr<TBaseHeaderObject>> trailing;

    TFilePropertiesObject* fileProperties() const;
    // Stream Properties objects of the header and of the header extension's
    // Extended Stream Properties, in file order.
    std::vector<TStreamPropertiesObject*> streamProperties() const;
    TStreamPropertiesObject* streamPropertiesFor(int streamNumber) const;
};

enum class AsfPacketReading {
    None,  // the data object's header only; the packets are skipped
    Scan,  // every packet parsed, key frames collected
    Keep,  // as Scan, and the packets kept in the data object
};

// Reads a file from the stream's position: a header object first, then the
// data object (its packet size from File Properties), then any other objects.
// A file without a data object raises.
TAsfFile readAsfFile(TJQBaseStream& s, AsfPacketReading packets, const TAsfProgressCallback& progress = {});

// An object's dump (header line and fields) followed by the dumps of the
// objects it holds: children, packets and their payloads.
std::string describeAsfTree(const TBaseObject& object);

}  // namespace mosaro
