/*
 * Generates one small header object class per macro line, so that code can tell these objects
 * apart by type, GUID and name while their content is handled by TUnknownHeaderObject. The classes
 * inherit its constructors and add no data of their own. The macro is undefined at the end, so it
 * does not leak into files that include this one.
 */
#pragma once
// Known objects that the library keeps as raw bytes, like unknown ones; they
// differ only in class name, GUID and type flags.
#include "asfObject.h"

namespace mosaro {

// #Name turns the class identifier into the className() text, so renaming a class also changes the
// name it reports. kClassGuid is static and can be compared without an instance. The body ends
// without a semicolon, so each use has to supply one.
#define MOSARO_ASF_RAW_OBJECT(Name, Guid, Mandatory, SingleInstance)      \
    class Name : public TUnknownHeaderObject {                            \
    public:                                                               \
        static constexpr TGUID kClassGuid = Guid;                         \
        using TUnknownHeaderObject::TUnknownHeaderObject;                 \
        const char* className() const override { return #Name; }          \
        TGUID classGuid() const override { return kClassGuid; }           \
        bool isMandatory() const override { return Mandatory; }           \
        bool isSingleInstance() const override { return SingleInstance; } \
    }

// The third argument is false throughout this list, so none of these classes reports itself as
// mandatory.
MOSARO_ASF_RAW_OBJECT(TIndexObject, asfguid::Index, false, true);
MOSARO_ASF_RAW_OBJECT(TMediaObjectIndexObject, asfguid::MediaObjectIndex, false, true);
MOSARO_ASF_RAW_OBJECT(TTimecodeIndexObject, asfguid::TimecodeIndex, false, true);
MOSARO_ASF_RAW_OBJECT(TCodecListObject, asfguid::CodecList, false, true);
MOSARO_ASF_RAW_OBJECT(TScriptCommandObject, asfguid::ScriptCommand, false, true);
MOSARO_ASF_RAW_OBJECT(TMarkerObject, asfguid::Marker, false, true);
MOSARO_ASF_RAW_OBJECT(TBitrateMutualExclusionObject, asfguid::BitrateMutualExclusion, false, true);
MOSARO_ASF_RAW_OBJECT(TContentBrandingObject, asfguid::ContentBranding, false, true);
MOSARO_ASF_RAW_OBJECT(TStreamBitratePropertiesObject, asfguid::StreamBitrateProperties, false, true);
MOSARO_ASF_RAW_OBJECT(TContentEncryptionObject, asfguid::ContentEncryption, false, true);
MOSARO_ASF_RAW_OBJECT(TExtendedContentEncryptionObject, asfguid::ExtendedContentEncryption, false, true);
// The class name and the GUID constant differ in wording here; the GUID is what classGuid()
// returns.
MOSARO_ASF_RAW_OBJECT(TAltExtendedContentEncryptionObj, asfguid::AdvancedContentEncryption, false, true);
MOSARO_ASF_RAW_OBJECT(TDigitalSignatureObject, asfguid::DigitalSignature, false, true);
// The last argument is false here, as for group mutual exclusion and bandwidth sharing below:
// these three do not report themselves as single instance.
MOSARO_ASF_RAW_OBJECT(TAdvancedMutualExclusionObject, asfguid::AdvancedMutualExclusion, false, false);
MOSARO_ASF_RAW_OBJECT(TGroupMutualExclusionObject, asfguid::GroupMutualExclusion, false, false);
MOSARO_ASF_RAW_OBJECT(TStreamPrioritizationObject, asfguid::StreamPrioritization, false, true);
MOSARO_ASF_RAW_OBJECT(TBandwidthSharingObject, asfguid::BandwidthSharing, false, false);
MOSARO_ASF_RAW_OBJECT(TLanguageListObject, asfguid::LanguageList, false, true);
MOSARO_ASF_RAW_OBJECT(TMetadataObject, asfguid::Metadata, false, true);
MOSARO_ASF_RAW_OBJECT(TMetadataLibraryObject, asfguid::MetadataLibrary, false, true);
MOSARO_ASF_RAW_OBJECT(TIndexParametersObject, asfguid::IndexParameters, false, true);
MOSARO_ASF_RAW_OBJECT(TMediaObjectIndexParametersObj, asfguid::MediaObjectIndexParameters, false, true);
MOSARO_ASF_RAW_OBJECT(TTimecodeIndexParametersObject, asfguid::TimecodeIndexParameters, false, true);

#undef MOSARO_ASF_RAW_OBJECT

}  // namespace mosaro
