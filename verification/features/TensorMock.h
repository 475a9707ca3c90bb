#pragma once

#include <quvml/IMLFeature.h>

#include <gmock/gmock.h>

#include <cstdint>

namespace quvml::tests {

class TensorMock : public ITensorMLFeatureAccessor, public IMLFeature {
public:
    static constexpr Identifier<TensorMock> kId{"2E70D463-7881-4CE4-986F-1BB14607195A"};

    MOCK_METHOD(std::uint64_t, GetCount, (), (const, override));
    MOCK_METHOD(ShapeType, GetShape, (), (const, override));
    MOCK_METHOD(StrideType, GetStrides, (), (const, override));
    MOCK_METHOD(const unsigned char*, GetData, (), (const, override));
    MOCK_METHOD(std::uint64_t, GetDataTypeSize, (), (const, override));
    virtual InterfaceRef<UnknownBase> GetInstanceRef() = 0;

protected:
    void* QueryMap(const _GUID& id) override
    {
        return FindPart<TensorMock, ITensorMLFeatureAccessor, IMLFeature>(this, id);
    }
};

} // namespace quvml::tests
