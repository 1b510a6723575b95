#include "asfErrorCorrectionAndPadding.h"

#include "asfIo.h"
#include "hexDump.h"
#include "jqFormat.h"

namespace mosaro {

TErrorCorrectionHeaderObject::TErrorCorrectionHeaderObject(TJQBaseStream& s, const AsfObjectHeader& header)
    : TVarLengthHeaderObject(s, header) {
    type_ = asfReadGuid(s);
    dataLength_ = asfReadDWord(s);
    data_ = asfReadBytes(s, dataLength_, declaredEnd());
    checkSize(s);
}

std::unique_ptr<TErrorCorrectionHeaderObject> TErrorCorrectionHeaderObject::CreateEmpty() {
    std::unique_ptr<TErrorCorrectionHeaderObject> o(new TErrorCorrectionHeaderObject());
    o->type_ = asfguid::DefaultErrorCorrectionType;
    o->data_ = {0x0A, 0x00, 0x00, 0x00};
    o->dataLength_ = 4;
    return o;
}

std::string TErrorCorrectionHeaderObject::describeFields() const {
    return jqFormat(
        "Error Correction Type [128] : %s\r\nData Length [4]             : %d\r\nData [??]                   : %s",
        asfGuidText(type_), dataLength_, hexDump(data_));
}

void TErrorCorrectionHeaderObject::writeTo(TJQBaseStream& s) {
    TBaseHeaderObject::writeTo(s);
    s.writeGuid(type_);
    asfWriteDWord(s, static_cast<uint32_t>(data_.size()));
    asfWriteBytes(s, data_);
}

TPaddingObject::TPaddingObject(TJQBaseStream& s, const AsfObjectHeader& header) : TVarLengthHeaderObject(s, header) {
    asfSkip(s, declaredSize_ - kAsfObjectHeaderSize, declaredEnd());
    checkSize(s);
}

std::string TPaddingObject::describeFields() const { return jqFormat("%d bytes of padding.", declaredSize_); }

void TPaddingObject::writeTo(TJQBaseStream& s) {
    TBaseHeaderObject::writeTo(s);
    asfWriteZeros(s, declaredSize_ - kAsfObjectHeaderSize);
}

}  // namespace mosaro
