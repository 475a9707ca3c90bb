#include <quvml/tests/ModelMock.h>

namespace quvml::tests {

ModelMock::ModelMock()
{
    using testing::Return;
    ON_CALL(*this, GetName).WillByDefault(Return(ImmutableString("ModelMock")));
    ON_CALL(*this, IsEncrypted).WillByDefault(Return(false));
    ON_CALL(*this, GetEncryptionKey).WillByDefault(Return(std::array<unsigned char, 16>{}));
    ON_CALL(*this, GetCoreMLModelBuffer).WillByDefault(testing::ReturnNull());
}

ModelMock::~ModelMock() = default;

void* ModelMock::QueryMap(const _GUID& id)
{
    return FindPart<ModelMock, IMLModel, ICoreMLModelAccessor, IONNXMLModelAccessor>(this, id);
}

} // namespace quvml::tests
