#pragma once

#include <quvml/graphics/Direct3D12.h>

#include <memory>

namespace quvml::gpu {

/// Has `object` hold `payload` until its last COM reference goes, whoever holds that. An object carries one payload.
[[nodiscard]] HRESULT AttachLifetimeToken(ID3D12Object& object, std::shared_ptr<const void> payload);

} // namespace quvml::gpu
