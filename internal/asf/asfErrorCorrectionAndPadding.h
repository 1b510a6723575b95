#pragma once
// The header's Error Correction object and the Padding object.
#include <cstdint>
#include <memory>
#include <vector>

#include "asfObject.h"

namespace mosaro {

class TErrorCorrectionHeaderObject : public TVarLengthHeaderObject {
public:
    static constexpr TGUID kClassGuid = asfguid::ErrorCorrection;

    TErrorCorrectionHeaderObject(TJQBaseStream& s, const AsfObjectHeader& header);
    // The default type with the data 0A 00 00 00.
    static std::unique_ptr<TErrorCorrectionHeaderObject> CreateEmpty();

    const char* className() const override { return "TErrorCorrectionHeaderObject"; }
    std::string describeFields() const override;
    int64_t intrinsicSize() const override { return 44 + static_cast<int64_t>(data_.size()); }
    TGUID classGuid() const override { return kClassGuid; }
    void writeTo(TJQBaseStream& s) override;
    bool isMandatory() const override { return false; }
    bool isSingleInstance() const override { return true; }

    const TGUID& errorCorrectionType() const { return type_; }
    uint32_t dataLength() const { return dataLength_; }
    const std::vector<uint8_t>& data() const { return data_; }

private:
    TErrorCorrectionHeaderObject() = default;
    TGUID type_;
    uint32_t dataLength_ = 0;
    std::vector<uint8_t> data_;
};

class TPaddingObject : public TVarLengthHeaderObject {
public:
    static constexpr TGUID kClassGuid = asfguid::Padding;

    TPaddingObject(TJQBaseStream& s, const AsfObjectHeader& header);

    const char* className() const override { return "TPaddingObject"; }
    std::string describeFields() const override;
    int64_t intrinsicSize() const override { return declaredSize_; }
    TGUID classGuid() const override { return kClassGuid; }
    // Writes zeros whatever the padding held.
    void writeTo(TJQBaseStream& s) override;
    bool isMandatory() const override { return false; }
    bool isSingleInstance() const override { return false; }
};

}  // namespace mosaro
