#include "asfFactory.h"

#include <iterator>

#include "asfContentDescription.h"
#include "asfDataObject.h"
#include "asfErrorCorrectionAndPadding.h"
#include "asfException.h"
#include "asfExtendedStreamProperties.h"
#include "asfHeaderObjects.h"
#include "asfRawObjects.h"
#include "asfSimpleIndex.h"
#include "asfStreamProperties.h"

namespace mosaro {

namespace {

using Maker = std::unique_ptr<TBaseHeaderObject> (*)(TJQBaseStream&, const AsfObjectHeader&);

template <typename T>
std::unique_ptr<TBaseHeaderObject> make(TJQBaseStream& s, const AsfObjectHeader& h) {
    return std::make_unique<T>(s, h);
}

struct FactoryEntry {
    TGUID guid;
    Maker maker;
};

template <typename T>
constexpr FactoryEntry entry() {
    return {T::kClassGuid, &make<T>};
}

// The known object types, in the order they are matched.
const FactoryEntry kFactory[] = {
    entry<THeaderObject>(),
    entry<TDataObject>(),
    entry<TSimpleIndexObject>(),
    entry<TIndexObject>(),
    entry<TMediaObjectIndexObject>(),
    entry<TTimecodeIndexObject>(),
    entry<TFilePropertiesObject>(),
    entry<TStreamPropertiesObject>(),
    entry<THeaderExtensionObject>(),
    entry<TCodecListObject>(),
    entry<TScriptCommandObject>(),
    entry<TMarkerObject>(),
    entry<TBitrateMutualExclusionObject>(),
    entry<TContentDescriptionObject>(),
    entry<TExtendedContentDescriptionObject>(),
    entry<TContentBrandingObject>(),
    entry<TStreamBitratePropertiesObject>(),
    entry<TContentEncryptionObject>(),
    entry<TExtendedContentEncryptionObject>(),
    entry<TAltExtendedContentEncryptionObj>(),
    entry<TDigitalSignatureObject>(),
    entry<TPaddingObject>(),
    entry<TExtendedStreamPropertiesObject>(),
    entry<TAdvancedMutualExclusionObject>(),
    entry<TGroupMutualExclusionObject>(),
    entry<TStreamPrioritizationObject>(),
    entry<TBandwidthSharingObject>(),
    entry<TLanguageListObject>(),
    entry<TMetadataObject>(),
    entry<TMetadataLibraryObject>(),
    entry<TIndexParametersObject>(),
    entry<TMediaObjectIndexParametersObj>(),
    entry<TTimecodeIndexParametersObject>(),
    entry<TErrorCorrectionHeaderObject>(),
};
static_assert(std::size(kFactory) == 34);

}  // namespace

void asfCheckObjectFits(TJQBaseStream& s, const AsfObjectHeader& header, const AsfReadContext& ctx) {
    if (header.depth > kMaxAsfNesting)
        throw ASFFormatException("Objects are nested more than %d deep at %d", kMaxAsfNesting, s.position());
    int64_t start = s.position() - kAsfObjectHeaderSize;
    if (ctx.end >= 0 && start + header.size > ctx.end)
        throw ASFFormatException("Subobjects seem to be bigger than declared size of container");
    int64_t left = s.size() - start;
    if (header.size > left)
        throw ASFFormatException("Object size %d at %d is more than the %d bytes left", header.size, start, left);
}

std::unique_ptr<TBaseHeaderObject> createAsfObjectFromHeader(TJQBaseStream& s, const AsfObjectHeader& h,
                                                             const AsfReadContext& ctx) {
    AsfObjectHeader header = h;
    header.depth = ctx.depth;
    asfCheckObjectFits(s, header, ctx);
    for (const auto& e : kFactory) {
        if (e.guid == header.guid) {
            // Packets live only in a top-level data object.
            if (e.guid == asfguid::Data && ctx.depth > 0)
                throw ASFFormatException("Data object inside another object at %d", s.position());
            return e.maker(s, header);
        }
    }
    return std::make_unique<TUnknownHeaderObject>(s, header);
}

std::unique_ptr<TBaseHeaderObject> createAsfObject(TJQBaseStream& s, const AsfReadContext& ctx) {
    AsfObjectHeader header = readAsfObjectHeader(s);
    return createAsfObjectFromHeader(s, header, ctx);
}

}  // namespace mosaro
