#pragma once

#include <quvml/CoreTypes.h>
#include <quvml/Export.h>
#include <quvml/IMLModel.h>

#include <gmock/gmock.h>

#include <array>
#include <memory>

namespace quvml::tests {

/// A scriptable model, for the verification of this and other modules. It is there only when the library is built with
/// its verification suites, and needs the googlemock of `vossa`.
///
/// Make one with `quvcore::classref::NiceMock<ModelMock>::Create()`. Unscripted, it is named "ModelMock", is not
/// encrypted and has neither bytes nor descriptions. It always allows GPU inference.
class QUVML_API ModelMock : public IMLModel, public ICoreMLModelAccessor, public IONNXMLModelAccessor {
public:
    static constexpr Identifier<ModelMock> kId{"D106EBEB-0538-4899-AE3C-40FDF0D62056"};

    ModelMock();
    ~ModelMock() override;

    MOCK_METHOD(ImmutableString, GetName, (), (const, override));
    MOCK_METHOD(quvcore::filesupport::Dir, GetCoreMLModelFile, (), (const, override));
    MOCK_METHOD(std::shared_ptr<const RecycledMemory>, GetCoreMLModelBuffer, (), (const, override));
    MOCK_METHOD(quvcore::filesupport::File, GetONNXMLModelFile, (), (const));
    MOCK_METHOD(std::shared_ptr<RecycledMemory>, GetONNXMLModel, (), (const, override));
    MOCK_METHOD(FeatureDescriptions, GetInputFeatureDescriptions, (), (const, override));
    MOCK_METHOD(FeatureDescriptions, GetOutputFeatureDescriptions, (), (const, override));
    MOCK_METHOD(bool, IsEncrypted, (), (const, override));
    MOCK_METHOD((std::array<unsigned char, 16>), GetEncryptionKey, (), (const, override));
    MOCK_METHOD(bool, DoesSupportBatchedInference, (), (const, override));
    MOCK_METHOD(quvcore::filesupport::File, GetEncryptedCoreMLModelFile, (), (const));
    MOCK_METHOD(quvcore::filesupport::File, GetEncryptedONNXMLModelFile, (), (const));

    virtual InterfaceRef<UnknownBase> GetInstanceRef() = 0;

protected:
    void* QueryMap(const _GUID& id) override;
};

} // namespace quvml::tests
