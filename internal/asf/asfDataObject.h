#pragma once
// The data object: its header, and the scan over its packets that collects
// the key frames of every stream.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "asfDataPacket.h"
#include "asfObject.h"

namespace mosaro {

class TStreamPropertiesObject;

// Told "Scanning data" and a percentage after every packet.
using TAsfProgressCallback = std::function<void(const std::string& text, int percent)>;

class TDataObject : public TBaseHeaderObject {
public:
    static constexpr TGUID kClassGuid = asfguid::Data;

    // As the factory builds it: only the offset and the declared size.
    TDataObject(TJQBaseStream& s, const AsfObjectHeader& header);
    // Reads the header fields and no packets; declares 50 bytes.
    static std::unique_ptr<TDataObject> CreateHeaderOnly(TJQBaseStream& s, uint32_t packetSize,
                                                         const AsfObjectHeader& header);
    // Reads every packet and fills the key-frame lists of the streams in
    // streams, found by stream number (payloads of other streams are
    // ignored). keepPackets keeps the parsed packets in the object.
    static std::unique_ptr<TDataObject> CreateScanning(TJQBaseStream& s, bool keepPackets,
                                                       const std::vector<TStreamPropertiesObject*>& streams,
                                                       const TAsfProgressCallback& progress, uint32_t packetSize,
                                                       const AsfObjectHeader& header);

    const char* className() const override { return "TDataObject"; }
    std::string describeFields() const override;
    int64_t intrinsicSize() const override { return 50; }
    int64_t totalSize() const override { return 50 + packetsBytes_; }
    TGUID classGuid() const override { return kClassGuid; }
    bool isMandatory() const override { return true; }
    bool isSingleInstance() const override { return true; }

    // Object header (size = totalSize), file ID, total data packets and
    // reserved; packets are never written.
    void writeHeader(TJQBaseStream& s);

    const TGUID& fileId() const { return fileId_; }
    uint64_t totalDataPackets() const { return totalDataPackets_; }
    uint16_t reserved() const { return reserved_; }
    uint32_t packetSize() const { return packetSize_; }
    const std::vector<std::unique_ptr<TAsfDataPacket>>& packets() const { return packets_; }

private:
    void readHeaderFields(TJQBaseStream& s, uint32_t packetSize);

    TGUID fileId_;
    uint64_t totalDataPackets_ = 0;
    uint16_t reserved_ = 0;
    uint32_t packetSize_ = 0;
    int64_t packetsBytes_ = 0;
    std::vector<std::unique_ptr<TAsfDataPacket>> packets_;
};

}  // namespace mosaro
